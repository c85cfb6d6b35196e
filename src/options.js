// The output options: which controls show for the chosen format, resize mode and
// overwrite choice, the presets, and the options record a run sends.
import { byId, setShown } from './dom.js';
import { PRESETS, RANGES } from './presets.js';

const presetSelect = byId('presetSelect');
const formatSelect = byId('formatSelect');
const qualityGroup = byId('qualityGroup');
const qualityValue = byId('qualityValue');
const qualitySlider = byId('qualitySlider');
const pngOptGroup = byId('pngOptGroup');
const pngOptSelect = byId('pngOptSelect');
const resizeSelect = byId('resizeSelect');
const resizeDims = byId('resizeDims');
const maxWidth = byId('maxWidth');
const maxHeight = byId('maxHeight');
const stripMetadata = byId('stripMetadata');
const overwriteOriginals = byId('overwriteOriginals');
const outputHint = byId('outputHint');

// Quality applies to every output but PNG; the PNG level to PNG output and to PNG files
// kept in their format.
function showFormatOptions() {
  const format = formatSelect.value;
  setShown(qualityGroup, format !== 'png');
  setShown(pngOptGroup, format === 'png' || format === 'keep');
}

function onFormatChange() {
  showFormatOptions();
  presetSelect.value = 'custom';
}

function onResizeChange() {
  setShown(resizeDims, resizeSelect.value !== 'none');
  presetSelect.value = 'custom';
}

function applyPreset() {
  const key = presetSelect.value;
  const preset = Object.prototype.hasOwnProperty.call(PRESETS, key) ? PRESETS[key] : null;
  if (!preset) return;
  formatSelect.value = preset.format;
  qualitySlider.value = String(preset.quality);
  qualityValue.textContent = String(preset.quality);
  resizeSelect.value = preset.resize;
  maxWidth.value = String(preset.width);
  maxHeight.value = String(preset.height);
  pngOptSelect.value = preset.png;
  stripMetadata.checked = preset.strip;
  onFormatChange();
  onResizeChange();
  presetSelect.value = key;
}

// A dimension field as sent: its leading integer part, or null.
function dimension(field) {
  const value = parseInt(field.value, 10);
  return Number.isNaN(value) ? null : value;
}

export function buildOptions() {
  const resizeMode = resizeSelect.value;
  const resizing = resizeMode !== 'none';
  return {
    format: formatSelect.value,
    quality: parseInt(qualitySlider.value, 10),
    resize_mode: resizeMode,
    max_width: resizing ? dimension(maxWidth) : null,
    max_height: resizing ? dimension(maxHeight) : null,
    png_opt_level: pngOptSelect.value,
    strip_metadata: stripMetadata.checked,
  };
}

export function initOverwriteHint() {
  overwriteOriginals.addEventListener('change', () => {
    setShown(outputHint, !overwriteOriginals.checked);
  });
}

export function initOptionControls() {
  qualitySlider.min = String(RANGES.quality.min);
  qualitySlider.max = String(RANGES.quality.max);
  for (const field of [maxWidth, maxHeight]) {
    field.min = String(RANGES.width.min);
    field.max = String(RANGES.width.max);
  }
  showFormatOptions();
  formatSelect.addEventListener('change', onFormatChange);
  qualitySlider.addEventListener('input', () => {
    qualityValue.textContent = qualitySlider.value;
    presetSelect.value = 'custom';
  });
  resizeSelect.addEventListener('change', onResizeChange);
  presetSelect.addEventListener('change', applyPreset);
}
