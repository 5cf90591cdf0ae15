// Work disables the control that started it, and often redraws the part of the page it sits in, so
// the browser drops focus to the page itself. Afterwards focus goes back to that control, or to the
// one that took its place: the same button of the same row, else the first control that row or its
// nearest surviving container holds.

const FOCUSABLE = 'button, input, select, textarea, summary, a[href], [tabindex="0"]';

const usable = (node) => Boolean(node) && node.isConnected && !node.disabled && node.offsetParent !== null;

// Where focus stands now, remembered so that it can be found again after a redraw.
export function focusMark() {
  const node = document.activeElement;
  if (!node || node === document.body) return null;
  const places = [];
  for (let at = node.parentElement; at && at !== document.body; at = at.parentElement) {
    if (at.id) places.push({ id: at.id });
    else if (at.dataset.key) places.push({ key: at.dataset.key });
  }
  return { node, text: node.textContent, places };
}

function find(place) {
  if (place.id) return document.getElementById(place.id);
  for (const node of document.querySelectorAll('[data-key]')) if (node.dataset.key === place.key) return node;
  return null;
}

// Gives focus back after work, unless the user or the work put it somewhere on purpose meanwhile.
export function restoreFocus(mark, fallback = null) {
  if (!mark) return;
  const active = document.activeElement;
  if (active && active !== document.body && active !== mark.node) return;
  if (usable(mark.node)) {
    if (active !== mark.node) mark.node.focus();
    return;
  }
  if (usable(fallback)) {
    fallback.focus();
    return;
  }
  for (const [at, place] of mark.places.entries()) {
    const holder = find(place);
    if (!holder || holder.offsetParent === null) continue;
    const controls = [...holder.querySelectorAll(FOCUSABLE)].filter(usable);
    // A button of the same name stands in for it only in its own row: another row's is another thing.
    const same = at === 0 ? controls.find((control) => control.textContent === mark.text) : undefined;
    const target = same ?? controls[0];
    if (target) {
      target.focus();
      return;
    }
  }
}
