// The Friends panel. The launcher page tells it when its tab is shown; the panel itself comes later.
let visible = false;

export function showFriends(shown) {
  visible = Boolean(shown);
  document.getElementById('friends')?.toggleAttribute('data-visible', visible);
}
