// Small helpers every part of the page uses to reach and change the document.

export const byId = (id) => document.getElementById(id);

// Shows or hides an element through its inline display: the empty value gives the
// element back the display its style sheet sets, or `display` when one is named.
export function setShown(el, shown, display = '') {
  el.style.display = shown ? display : 'none';
}

const summaryText = byId('summaryText');
const intakeNotice = byId('intakeNotice');

// The footer's status line.
export function setSummary(text) {
  summaryText.textContent = text;
}

// The footer's notice beside the status line (what the last intake did not take);
// hidden while empty.
export function setNotice(text) {
  intakeNotice.textContent = text;
  setShown(intakeNotice, text !== '');
}
