// The footer's Cancel. The native side says when the running work can still be stopped: from the
// moment a download, switch, install or repair has begun until it begins to commit. The page offers
// the button only inside that window and only while the operation it started is still running.

const $ = (id) => document.getElementById(id);

let invoke = null;
let asked = false;
// Counts operations, so that an answer to a press that arrives after its operation has ended is not
// taken for one about the next.
let operation = 0;
// Where focus waits when the button vanishes under it while the work goes on.
let parked = null;

const cancelButton = () => $('cancel-operation');

function settle(pending) {
  const node = cancelButton();
  asked = pending;
  // aria-disabled rather than disabled: a disabled button loses focus, and the player who pressed
  // it should stay where they are.
  if (pending) node.setAttribute('aria-disabled', 'true');
  else node.removeAttribute('aria-disabled');
}

// The status line says what the work is doing now, so a keyboard or screen-reader user whose button
// disappeared hears that instead of being dropped on the page itself.
function park() {
  const area = $('status-area');
  area.tabIndex = -1;
  area.focus();
  parked = area;
}

function unpark() {
  if (!parked) return false;
  const held = document.activeElement === parked;
  if (held) parked.blur();
  parked.removeAttribute('tabindex');
  parked = null;
  return held;
}

function hide() {
  const node = cancelButton();
  if (node.hidden) return;
  const focused = document.activeElement === node;
  node.hidden = true;
  settle(false);
  if (focused) park();
}

async function press() {
  if (asked || cancelButton().hidden) return;
  const mine = operation;
  settle(true);
  let stopping;
  try {
    stopping = await invoke('cancel_operation');
  } catch {
    // The press did nothing: the player may try again.
    if (mine === operation) settle(false);
    return;
  }
  // True: the work is stopping and ends with "Cancelled."; the button stays pressed until then.
  // False: there was nothing left to stop, the work is committing and will finish.
  if (mine === operation && stopping !== true) hide();
}

export function wireCancel(invokeCommand) {
  invoke = invokeCommand;
  cancelButton().addEventListener('click', press);
}

// Shows or hides the button as the native side offers a stop; `allowed` is the page's own view that
// an operation of its own that may be stopped is running.
export function offerCancel(offered, allowed) {
  if (!offered || !allowed) {
    hide();
    return;
  }
  cancelButton().hidden = false;
}

// The operation has ended: the button goes, and so does any focus it held or left waiting on the
// status line. Answers whether it did, so that the caller gives focus a place again.
export function endCancel() {
  operation += 1;
  const node = cancelButton();
  const focused = document.activeElement === node;
  if (focused) node.blur();
  node.hidden = true;
  settle(false);
  return unpark() || focused;
}
