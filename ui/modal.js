// Modal dialogs for every WebKit the launcher runs on. macOS 11.0's (Safari 14) has no <dialog>
// element: the tag is an unknown element without `open`, `close()` or `showModal()`. Where
// `showModal` is missing this helper makes the dialog modal itself: the rest of the page is hidden
// from assistive technology and covered against the pointer, focus is kept inside, Escape closes.
// Either way, closing gives focus back to what opened the dialog and fires "close" on the dialog.

const openers = new WeakMap();
const wired = new WeakSet();
// Dialogs opened without the browser's help, the topmost last.
const stack = [];
const hiddenByUs = [];
let backdrop = null;

const native = (dialog) => typeof dialog.showModal === 'function';

export const isOpen = (dialog) => dialog.hasAttribute('open');

function focusables(dialog) {
  return [...dialog.querySelectorAll('button, input, select, textarea, summary, a[href], [tabindex="0"]')]
    .filter((node) => !node.disabled && node.offsetParent !== null);
}

function focusInside(dialog) {
  const target = dialog.querySelector('[autofocus]') ?? focusables(dialog)[0] ?? dialog;
  if (target === dialog && !dialog.hasAttribute('tabindex')) dialog.setAttribute('tabindex', '-1');
  target.focus();
}

// Hides everything beside the topmost dialog, or nothing once the last one closed.
function applyModality() {
  for (const node of hiddenByUs.splice(0)) node.removeAttribute('aria-hidden');
  const top = stack[stack.length - 1];
  if (!top) {
    backdrop?.remove();
    return;
  }
  if (!backdrop) {
    backdrop = document.createElement('div');
    backdrop.className = 'modal-backdrop';
  }
  top.before(backdrop);
  for (const node of document.body.children) {
    if (node === top || node === backdrop || node.getAttribute('aria-hidden') === 'true') continue;
    node.setAttribute('aria-hidden', 'true');
    hiddenByUs.push(node);
  }
}

function finish(dialog) {
  const opener = openers.get(dialog);
  openers.delete(dialog);
  if (opener && opener.isConnected && typeof opener.focus === 'function') opener.focus();
}

function wire(dialog) {
  if (wired.has(dialog)) return;
  wired.add(dialog);
  dialog.addEventListener('click', (event) => {
    if (event.target.closest('[data-close]')) closeModal(dialog);
  });
  // Even a modal dialog of the browser's own lets Tab leave for the browser's controls.
  dialog.addEventListener('keydown', (event) => {
    if (event.key !== 'Tab') return;
    const all = focusables(dialog);
    if (all.length === 0) return;
    const first = all[0];
    const last = all[all.length - 1];
    if (event.shiftKey ? document.activeElement === first : document.activeElement === last) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    }
  });
  if (native(dialog)) dialog.addEventListener('close', () => finish(dialog));
}

export function openModal(dialog, opener = document.activeElement) {
  wire(dialog);
  if (isOpen(dialog)) return;
  openers.set(dialog, opener);
  if (native(dialog)) {
    // eslint-disable-next-line baseline/members -- only where the browser has it
    dialog.showModal();
    return;
  }
  dialog.setAttribute('open', '');
  dialog.setAttribute('role', 'dialog');
  dialog.setAttribute('aria-modal', 'true');
  dialog.classList.add('modal-fallback');
  stack.push(dialog);
  applyModality();
  focusInside(dialog);
}

export function closeModal(dialog) {
  if (!isOpen(dialog)) return;
  if (native(dialog)) {
    dialog.close();
    return;
  }
  dialog.removeAttribute('open');
  const at = stack.indexOf(dialog);
  if (at >= 0) stack.splice(at, 1);
  applyModality();
  finish(dialog);
  dialog.dispatchEvent(new Event('close'));
}

// Without the browser's modality, focus that reaches the page behind is brought back, and Escape
// closes the topmost dialog as the browser's own would.
document.addEventListener('focusin', (event) => {
  const top = stack[stack.length - 1];
  if (top && !top.contains(event.target)) focusInside(top);
});
document.addEventListener('keydown', (event) => {
  const top = stack[stack.length - 1];
  if (top && event.key === 'Escape' && !event.defaultPrevented) {
    event.preventDefault();
    closeModal(top);
  }
});
