// Output options: presets fill the controls and stay selected, hand edits of format,
// quality or resize mode switch to Custom, other edits do not; visibility rules; the
// options the request carries.
import { test, before, after } from 'node:test';
import assert from 'node:assert';
import { Key } from 'selenium-webdriver';
import { openPage } from './page_launch.mjs';
import { By, waitFor, run, inPage, text, shown, choose, value } from './page_support.mjs';

let page;

before(async () => {
  page = await openPage();
});

after(async () => {
  await page.close();
});

function selectedText(d, id) {
  return run(d, (i) => {
    const s = document.getElementById(i);
    return s.options[s.selectedIndex].textContent;
  }, id);
}

test('the controls start as shipped', async () => {
  const d = page.driver;
  assert.deepStrictEqual(
    await run(d, () => [presetSelect.value, formatSelect.value, qualitySlider.value, qualityValue.textContent,
      pngOptSelect.value, resizeSelect.value, maxWidth.value, maxHeight.value, stripMetadata.checked,
      overwriteOriginals.checked]),
    ['custom', 'keep', '80', '80', 'medium', 'none', '1920', '1080', true, false]);
  // Keep Original applies both the quality and, to PNG files, the PNG level.
  assert.ok(await shown(d, 'qualityGroup'));
  assert.ok(await shown(d, 'pngOptGroup'));
  assert.ok(!(await shown(d, 'resizeDims')));
  assert.ok(await shown(d, 'outputHint'));
});

test('the Web preset fills every control and stays selected', async () => {
  const d = page.driver;
  await choose(d, 'presetSelect', 'web');
  assert.deepStrictEqual(
    await run(d, () => [formatSelect.value, qualitySlider.value, qualityValue.textContent, resizeSelect.value,
      maxWidth.value, maxHeight.value, pngOptSelect.value, stripMetadata.checked]),
    ['webp', '80', '80', 'fit-within', '1920', '1920', 'medium', true]);
  assert.strictEqual(await selectedText(d, 'presetSelect'), 'Web (WebP q80, max 1920)');
  assert.strictEqual(await selectedText(d, 'formatSelect'), 'WebP');
  assert.ok(await shown(d, 'qualityGroup'));
  assert.ok(!(await shown(d, 'pngOptGroup')));
  assert.ok(await shown(d, 'resizeDims'));
});

test('editing the width keeps the preset; moving the slider switches to Custom', async () => {
  const d = page.driver;
  const width = await d.findElement(By.id('maxWidth'));
  await width.clear();
  await width.sendKeys('1280');
  await waitFor('the typed width', async () => (await value(d, 'maxWidth')) === '1280');
  assert.strictEqual(await value(d, 'presetSelect'), 'web');

  const slider = await d.findElement(By.id('qualitySlider'));
  await slider.sendKeys(Key.ARROW_LEFT);
  await waitFor('Custom after the slider moved', async () => (await value(d, 'presetSelect')) === 'custom');
  assert.strictEqual(await text(d, 'qualityValue'), await value(d, 'qualitySlider'));
  assert.notStrictEqual(await text(d, 'qualityValue'), '80');
});

test('the Email and Archive presets; Archive hides the dimensions and clears strip metadata', async () => {
  const d = page.driver;
  await choose(d, 'presetSelect', 'email');
  assert.deepStrictEqual(
    await run(d, () => [formatSelect.value, qualitySlider.value, resizeSelect.value, maxWidth.value, maxHeight.value,
      stripMetadata.checked, presetSelect.value]),
    ['jpg', '75', 'fit-within', '1600', '1600', true, 'email']);
  await choose(d, 'presetSelect', 'archive');
  assert.deepStrictEqual(
    await run(d, () => [formatSelect.value, qualitySlider.value, qualityValue.textContent, resizeSelect.value,
      maxWidth.value, maxHeight.value, pngOptSelect.value, stripMetadata.checked, presetSelect.value]),
    ['keep', '95', '95', 'none', '1920', '1080', 'max', false, 'archive']);
  assert.ok(!(await shown(d, 'resizeDims')));
  assert.ok(await shown(d, 'pngOptGroup'));
  assert.ok(await shown(d, 'qualityGroup'));
});

test('PNG output shows the optimisation level instead of quality and switches to Custom', async () => {
  const d = page.driver;
  await choose(d, 'formatSelect', 'png');
  assert.ok(!(await shown(d, 'qualityGroup')));
  assert.ok(await shown(d, 'pngOptGroup'));
  assert.strictEqual(await value(d, 'presetSelect'), 'custom');
  await choose(d, 'pngOptSelect', 'fast');
  assert.strictEqual(await value(d, 'pngOptSelect'), 'fast');
});

test('height and strip metadata keep the preset; the resize mode switches to Custom', async () => {
  const d = page.driver;
  await choose(d, 'presetSelect', 'web');
  const height = await d.findElement(By.id('maxHeight'));
  await height.clear();
  await height.sendKeys('900');
  await d.findElement(By.id('stripMetadata')).click();
  await waitFor('strip metadata off', () => run(d, () => !stripMetadata.checked));
  assert.strictEqual(await value(d, 'presetSelect'), 'web');
  await choose(d, 'resizeSelect', 'exact');
  assert.strictEqual(await value(d, 'presetSelect'), 'custom');
});

test('overwriting hides the output hint; the Optimize button stays where it was', async () => {
  const d = page.driver;
  await choose(d, 'presetSelect', 'web');
  const place = () => run(d, () => document.getElementById('optimizeBtn').getBoundingClientRect().top);
  const before = await place();
  await d.findElement(By.id('overwriteOriginals')).click();
  await waitFor('the hint to hide', async () => !(await shown(d, 'outputHint')));
  assert.strictEqual(await place(), before);
  assert.strictEqual(await value(d, 'presetSelect'), 'web');
  await d.findElement(By.id('overwriteOriginals')).click();
  await waitFor('the hint to return', async () => shown(d, 'outputHint'));
});

test('the options sent carry null dimensions without resizing or without a number', async () => {
  const d = page.driver;
  const cases = [
    { resize: 'none', width: '800', height: '600', expect: [null, null] },
    { resize: 'fit-within', width: '', height: '600', expect: [null, 600] },
    { resize: 'exact', width: '12.7', height: 'abc', expect: [12, null] },
    { resize: 'fit-within', width: '99999', height: '0', expect: [99999, 0] },
  ];
  for (const c of cases) {
    await choose(d, 'resizeSelect', c.resize);
    const sent = await inPage(d, 'options.js', (m, w, h) => {
      document.getElementById('maxWidth').value = w;
      document.getElementById('maxHeight').value = h;
      return m.buildOptions();
    }, c.width, c.height);
    assert.deepStrictEqual([sent.max_width, sent.max_height], c.expect, JSON.stringify(c));
    assert.deepStrictEqual(Object.keys(sent).sort(),
      ['format', 'max_height', 'max_width', 'png_opt_level', 'quality', 'resize_mode', 'strip_metadata']);
    assert.strictEqual(sent.resize_mode, c.resize);
  }
});

test('size and savings texts', async () => {
  const d = page.driver;
  const sizes = [[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1048575, '1024.0 KB'], [1048576, '1.0 MB'],
    [1536 * 1024 * 1024, '1.5 GB'], [Math.pow(1024, 4), '1.0 TB'], [5 * Math.pow(1024, 5), '5120.0 TB']];
  for (const [bytes, expected] of sizes) {
    assert.strictEqual(await inPage(d, 'format.js', (m, b) => m.formatBytes(b), bytes), expected, String(bytes));
  }
  const savings = [[12.34, '-12.3%', 'positive'], [-5, '+5.0%', 'negative'], [0, '+0.0%', 'neutral'], [null, '\u2014', 'neutral']];
  for (const [s, expectedText, expectedClass] of savings) {
    assert.deepStrictEqual(await inPage(d, 'format.js', (m, v) => [m.savingsText(v), m.savingsClass(v)], s),
      [expectedText, expectedClass], String(s));
  }
});
