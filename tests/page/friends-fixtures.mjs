// Players, snapshots and answers of "friends_request" for the Friends panel's tests.
import { openPage } from './harness.mjs';

// The harness's paused clock stands at this moment (Unix seconds).
export const NOW = Date.parse('2026-12-01T12:00:01Z') / 1000;

export const id = (digit) => String(digit).repeat(32);

export const me = {
  id: id('f'), code: 'ADA2B3C4', name: 'Ada', avatar: 'moon', online: true, activity: 'In the launcher',
  activity_visible: true, created_at: NOW - 86400 * 30, stats_visible: true,
  stats: { seconds: 45296, mined: 12345, placed: 678, distance: 1500000, achievements: 9, planets: ['earth', 'moon'] },
  selected: { title: 'title_pathfinder', badge: '', icon_border: 'voyager', profile_border: '' },
  preferences: { activity_audience: 'friends', stats_audience: 'public' },
  cosmetics: { title: { name: 'Pathfinder' }, icon_border: { id: 'voyager' } },
};

export const player = (digit, name, fields = {}) => ({
  id: id(digit), code: `BRU${digit}N6P7`.slice(0, 8), name, avatar: 'mars', online: false, activity_visible: true,
  last_seen: NOW - 600, ...fields,
});

export const catalog = {
  title_pathfinder: { type: 'title', unlocked: true, name: 'Pathfinder' },
  title_architect: { type: 'title', unlocked: false, name: 'Architect' },
  badge_first_steps: { type: 'badge', unlocked: true, name: 'First Steps' },
  voyager: { type: 'border', unlocked: true, name: 'Voyager' },
  navy: { type: 'border', unlocked: true, name: 'Navy' },
};

export const snapshot = ({ friends = [], requests = [], self = me } = {}) =>
  ({ ok: { profile: self, social: { self, friends, requests, catalog } } });

export const notifications = (unread = {}, incoming = 0) => ({ ok: { unread, incoming } });

// A page whose "friends_request" answers by operation; `show` opens the Friends tab at once.
export async function openFriends({ ops = {}, show = true, clock = true, ...options } = {}) {
  const opened = await openPage({
    clock,
    ...options,
    answers: { friends_request: { byOp: { notifications: notifications(), snapshot: snapshot(), ...ops } }, ...options.answers },
  });
  if (show) {
    await opened.page.getByRole('tab', { name: /^Friends/ }).click();
    await connected(opened.page);
  }
  const friendCalls = async () => (await opened.bridge.calls())
    .filter((call) => call.command === 'friends_request').map((call) => call.args.action);
  return { ...opened, friendCalls };
}

// Waits for the panel's status line to settle on `text`.
export const connected = (page, text = 'Connected to Elvarane Friends') =>
  page.waitForFunction((t) => document.getElementById('friends-status').textContent === t, text);

// Each row of a list as {name, detail, buttons}.
export const rows = (page, selector = '#friends-list') => page.locator(`${selector} .friend-row`).evaluateAll((nodes) => nodes.map((row) => ({
  name: row.querySelector('.friend-name').textContent,
  detail: row.querySelector('.friend-detail').textContent,
  buttons: [...row.querySelectorAll('.friend-actions button')].map((b) => (b.disabled ? `[${b.textContent}]` : b.textContent)),
})));

// Makes the page hidden or visible, as minimising the window does.
export const setPageVisibility = (page, state) => page.evaluate((s) => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
  document.dispatchEvent(new Event('visibilitychange'));
}, state);
