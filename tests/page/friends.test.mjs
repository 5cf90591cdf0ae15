// The Friends panel: its own card, the friends and requests views, the badge, search, requests and
// refresh, against a stub that answers "friends_request" by operation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NOW, connected, me, notifications, openFriends, player, rows, setPageVisibility, snapshot } from './friends-fixtures.mjs';

test('the activity line tells presence, privacy and how long ago a friend was seen', async () => {
  const cases = [
    { name: 'Private online', fields: { online: true, activity: 'Mining', activity_visible: false }, detail: 'Activity private' },
    { name: 'Private offline', fields: { activity_visible: false }, detail: 'Activity private' },
    { name: 'Busy', fields: { online: true, activity: 'Mining on Mars' }, detail: 'Online · Mining on Mars' },
    { name: 'Idle', fields: { online: true, activity: '' }, detail: 'Online' },
    { name: 'Never', fields: { last_seen: undefined }, detail: 'Offline' },
    { name: 'Unseen', fields: { last_seen: 0 }, detail: 'Offline' },
    { name: 'Moments', fields: { last_seen: NOW - 59 }, detail: 'Last seen just now' },
    { name: 'Ahead', fields: { last_seen: NOW + 300 }, detail: 'Last seen just now' },
    { name: 'Minutes', fields: { last_seen: NOW - 59 * 60 - 59 }, detail: 'Last seen 59 min ago' },
    { name: 'Hour', fields: { last_seen: NOW - 90 * 60 }, detail: 'Last seen 1 hr ago' },
    { name: 'Day', fields: { last_seen: NOW - 1439 * 60 }, detail: 'Last seen 23 hr ago' },
    { name: 'Days', fields: { last_seen: NOW - (2 * 86400 + 3600) }, detail: 'Last seen 2 days ago' },
    { name: '', fields: {}, detail: 'Last seen 10 min ago', shown: 'Explorer' },
  ];
  const friends = cases.map((c, n) => player(n.toString(16), c.name, { state: 'friend', ...c.fields }));
  const { page, close } = await openFriends({ ops: { snapshot: snapshot({ friends }) } });
  const details = Object.fromEntries((await rows(page)).map((row) => [row.name, row.detail]));
  for (const c of cases) assert.equal(details[c.shown ?? c.name], c.detail, c.shown ?? c.name);

  const own = (await rows(page, '#friends-self'))[0];
  assert.deepEqual(own, { name: 'Ada', detail: 'Online · In the launcher · ADA2-B3C4', buttons: ['Edit profile'] });
  await close();
});

test('friends are sorted online first, then by name ignoring case and accents', async () => {
  const cases = [
    { why: 'case and accents', friends: [['zoë', false], ['Émile', false], ['adam', false], ['Eve', false]],
      order: ['adam', 'Émile', 'Eve', 'zoë'] },
    { why: 'online first', friends: [['Bruno', false], ['cyra', true], ['Ada', false], ['Dov', true]],
      order: ['cyra', 'Dov', 'Ada', 'Bruno'] },
    { why: 'none yet', friends: [], order: [], empty: 'Find a player to add your first friend.' },
  ];
  for (const c of cases) {
    const friends = c.friends.map(([name, online], n) => player(n + 1, name, { online, state: 'friend' }));
    const { page, close } = await openFriends({ ops: { snapshot: snapshot({ friends }) } });
    assert.deepEqual((await rows(page)).map((row) => row.name), c.order, c.why);
    if (c.empty) assert.equal(await page.locator('#friends-list .empty').textContent(), c.empty, c.why);
    await close();
  }
});

test('the badge sums unread messages and incoming requests, and names them for assistive technology', async () => {
  const bruno = player(1, 'Bruno', { state: 'friend' });
  const cyra = player(2, 'Cyra', { state: 'friend', online: true });
  const cases = [
    { unread: {}, incoming: 0, badge: null, label: 'Friends' },
    { unread: { [bruno.id]: 1 }, incoming: 0, badge: '1', label: 'Friends, 1 unread message' },
    { unread: {}, incoming: 1, badge: '1', label: 'Friends, 1 incoming friend request' },
    { unread: { [bruno.id]: 2, [cyra.id]: 3 }, incoming: 2, badge: '7',
      label: 'Friends, 5 unread messages and 2 incoming friend requests' },
    { unread: { [bruno.id]: 70, [cyra.id]: 40 }, incoming: 0, badge: '99+', label: 'Friends, 110 unread messages' },
  ];
  // The counts live while another tab is shown: each case arrives with the next 25-second poll.
  const { page, bridge, close } = await openFriends({ show: false });
  for (const c of cases) {
    await bridge.answer('friends_request', { byOp: { notifications: notifications(c.unread, c.incoming) } });
    await page.clock.runFor(25000);
    const badge = page.locator('#friends-tab-badge');
    await page.waitForFunction((label) => document.getElementById('tab-friends').getAttribute('aria-label') === label, c.label);
    assert.equal(await badge.evaluate((node) => (node.hidden ? null : node.textContent)), c.badge, c.label);
    assert.equal(await badge.getAttribute('aria-hidden'), 'true');
  }

  // Each message button carries its own count, the red-dot icon and a spoken count.
  await bridge.answer('friends_request', { byOp: { notifications: notifications({ [bruno.id]: 70, [cyra.id]: 1 }, 0), snapshot: snapshot({ friends: [bruno, cyra] }) } });
  await page.getByRole('tab', { name: /^Friends/ }).click();
  await connected(page);
  const buttons = await page.locator('#friends-list .friend-message-action').evaluateAll((nodes) => nodes.map((node) => ({
    label: node.getAttribute('aria-label'), count: node.querySelector('.friend-unread-count')?.textContent ?? null,
    icon: node.querySelector('img').getAttribute('src'), unread: node.classList.contains('has-unread'),
  })));
  assert.deepEqual(buttons, [
    { label: 'Message Cyra, 1 unread message', count: '1', icon: 'friends-icons/chat-unread.png', unread: true },
    { label: 'Message Bruno, 70 unread messages', count: '70', icon: 'friends-icons/chat-unread.png', unread: true },
  ]);
  await bridge.answer('friends_request', { byOp: { notifications: notifications({}, 0), snapshot: snapshot({ friends: [bruno] }) } });
  await page.clock.runFor(25000);
  await page.waitForFunction(() => !document.querySelector('#friends-list .has-unread'));
  assert.equal(await page.locator('#friends-list .friend-message-action').getAttribute('aria-label'), 'Message Bruno');
  assert.equal(await page.locator('#friends-list .friend-message-action img').getAttribute('src'), 'friends-icons/chat.png');
  await close();
});

test('polling asks for counts on its own, refreshes the shown tab, and rests while the page is hidden', async () => {
  const { page, friendCalls, bridge, close } = await openFriends({ show: false });
  assert.deepEqual(await friendCalls(), [{ op: 'notifications' }], 'at load');
  await bridge.clear();
  await page.clock.runFor(25000);
  assert.deepEqual(await friendCalls(), [{ op: 'notifications' }], 'another tab shown');

  await setPageVisibility(page, 'hidden');
  await page.getByRole('tab', { name: /^Friends/ }).click();
  await connected(page);
  await bridge.clear();
  await page.clock.runFor(75000);
  assert.deepEqual(await friendCalls(), [], 'hidden');

  await setPageVisibility(page, 'visible');
  await page.waitForFunction(() => window.__bridge.calls.length === 2);
  assert.deepEqual((await friendCalls()).map((action) => action.op).sort(), ['notifications', 'snapshot'], 'shown again');
  await close();
});

test('the requests view offers accept and decline for incoming requests and cancel for sent ones', async () => {
  const dov = player(4, 'Dov', { state: 'incoming' });
  const eiko = player(5, 'Eiko', { state: 'outgoing' });
  const cases = [
    { why: 'accept', click: ['Dov', 'Accept'], args: { op: 'respond', id: dov.id, accept: true }, status: 'Friend request accepted.' },
    { why: 'decline', click: ['Dov', 'Decline'], args: { op: 'respond', id: dov.id, accept: false }, status: 'Friend request removed.' },
    { why: 'cancel', click: ['Eiko', 'Cancel request'], args: { op: 'respond', id: eiko.id, accept: false }, status: 'Friend request removed.' },
    { why: 'a failure', click: ['Dov', 'Accept'], args: { op: 'respond', id: dov.id, accept: true },
      answer: { error: 'That friend request is no longer open.' }, status: 'That friend request is no longer open.', error: true },
  ];
  for (const c of cases) {
    const { page, bridge, friendCalls, close } = await openFriends({
      ops: { snapshot: snapshot({ requests: [dov, eiko] }), notifications: notifications({}, 1), respond: c.answer ?? { ok: { entries: [] } } },
    });
    await page.getByRole('button', { name: 'Requests (1)' }).click();
    assert.equal(await page.locator('#friends-view-requests').getAttribute('aria-pressed'), 'true');
    assert.equal(await page.locator('#friends-view-list').getAttribute('aria-pressed'), 'false');
    assert.deepEqual(await rows(page), [
      { name: 'Dov', detail: 'Sent you a friend request', buttons: ['Accept', 'Decline'] },
      { name: 'Eiko', detail: 'Friend request sent', buttons: ['Cancel request'] },
    ]);
    await bridge.clear();
    await page.locator('#friends-list .friend-row', { hasText: c.click[0] }).getByRole('button', { name: c.click[1] }).click();
    await connected(page, c.status);
    const calls = await friendCalls();
    assert.deepEqual(calls[0], c.args, c.why);
    // The change is shown through a snapshot asked for after it.
    assert.equal(calls.some((action) => action.op === 'snapshot'), !c.error, c.why);
    assert.equal(await page.locator('#friends-status').getAttribute('data-kind'), c.error ? 'error' : null, c.why);
    await close();
  }
});

test('a notification result that left before a respond is discarded', async () => {
  const dov = player(4, 'Dov', { state: 'incoming' });
  const { page, bridge, close } = await openFriends({
    ops: { snapshot: snapshot({ requests: [dov] }), notifications: notifications({}, 1), respond: { ok: { entries: [] } } },
  });
  await page.getByRole('button', { name: 'Requests (1)' }).click();
  // A poll's counts are on their way when the request is accepted.
  await bridge.answer('friends_request', { byOp: {
    notifications: { sequence: [{ hold: true }, notifications({}, 0)] },
    snapshot: { sequence: [snapshot({ requests: [dov] }), snapshot({ requests: [] })] },
    respond: { ok: { entries: [{ ...dov, state: 'friend' }] } },
  } });
  await page.clock.runFor(25000);
  await page.waitForFunction(() => window.__bridge.held.some((call) => call.key === 'friends_request:notifications'));
  await page.getByRole('button', { name: 'Accept' }).click();
  await page.waitForFunction(() => document.getElementById('friends-tab-badge').hidden);
  await bridge.release('friends_request:notifications', notifications({}, 1));
  await connected(page, 'Friend request accepted.');
  assert.equal(await page.locator('#friends-tab-badge').isHidden(), true);
  assert.equal(await page.locator('#friends-view-requests').textContent(), 'Requests');
  assert.equal(await page.locator('#tab-friends').getAttribute('aria-label'), 'Friends');
  await close();
});

test('search looks a code-like text up by code or by name as its letters say', async () => {
  const bruno = player(1, 'Bruno', { code: 'BRU5N6P7' });
  const profile = (target) => ({ op: 'profile', target });
  const search = (query) => ({ op: 'search', query });
  const cases = [
    { typed: 'bru', calls: [search('bru')], found: ['Bruno'] },
    { typed: '  Bruno  ', calls: [search('Bruno')], found: ['Bruno'] },
    { typed: 'BRUNO', calls: [search('BRUNO')], found: ['Bruno'] },
    { typed: 'bru5n6p7', calls: [search('bru5n6p7')], found: ['Bruno'] },
    { typed: 'bru5n6p7', none: true, calls: [search('bru5n6p7'), profile('bru5n6p7')], found: ['Bruno'] },
    { typed: 'BRU5-N6P7', calls: [profile('BRU5N6P7')], found: ['Bruno'] },
    { typed: 'bru5-n6p7', calls: [profile('bru5n6p7')], found: ['Bruno'] },
    { typed: ' BRU5 N6P7 ', calls: [profile('BRU5N6P7')], found: ['Bruno'] },
    { typed: '23456789', calls: [profile('23456789')], found: ['Bruno'] },
    { typed: 'BRU5N6PI', calls: [search('BRU5N6PI')], found: ['Bruno'] },
    { typed: 'nobody', none: true, calls: [search('nobody')], found: [], empty: 'No matching players.' },
  ];
  const { page, bridge, friendCalls, close } = await openFriends();
  for (const c of cases) {
    await bridge.answer('friends_request', { byOp: {
      search: { ok: { matches: c.none ? [] : [bruno] } }, profile: { ok: { detail: bruno } }, notifications: notifications(),
    } });
    await bridge.clear();
    await page.getByRole('searchbox', { name: 'Find a player by display name or friend code' }).fill(c.typed);
    await page.getByRole('button', { name: 'Find player' }).click();
    await page.waitForFunction(() => !document.getElementById('friends-results').hidden && !document.getElementById('friends-find').disabled);
    assert.deepEqual(await friendCalls(), c.calls, c.typed);
    const found = await rows(page, '#friends-matches');
    assert.deepEqual(found.map((row) => row.name), c.found, c.typed);
    if (c.found.length) assert.deepEqual(found[0], { name: 'Bruno', detail: 'BRU5-N6P7', buttons: ['Add friend'] }, c.typed);
    if (c.empty) assert.equal(await page.locator('#friends-matches .empty').textContent(), c.empty);
    await page.getByRole('button', { name: 'Clear' }).click();
    assert.equal(await page.locator('#friends-results').isHidden(), true);
  }

  await bridge.answer('friends_request', { byOp: { profile: { error: 'No player has that friend code.' } } });
  await page.locator('#friends-query').fill('ZZZZ-ZZZZ');
  await page.locator('#friends-find').click();
  await connected(page, 'No player has that friend code.');
  assert.equal(await page.locator('#friends-status').getAttribute('data-kind'), 'error');
  assert.equal(await page.locator('#friends-find').isEnabled(), true);
  await close();
});

test('adding a friend shows the answer, keeps the button as Requested, and gives it back after a failure', async () => {
  const bruno = player(1, 'Bruno', { code: 'BRU5N6P7' });
  const cyra = player(2, 'Cyra', { code: 'CYR8A9BC', state: 'friend' });
  const cases = [
    { why: 'the service words it', answer: { ok: { message: 'You are now friends.' } }, status: 'You are now friends.', button: '[Requested]' },
    { why: 'no words from the service', answer: { ok: {} }, status: 'Friend request sent.', button: '[Requested]' },
    { why: 'a failure', answer: { error: 'That is your own friend code.' }, status: 'That is your own friend code.', button: 'Add friend', error: true },
  ];
  for (const c of cases) {
    const { page, friendCalls, bridge, close } = await openFriends({
      ops: { search: { ok: { matches: [bruno, cyra, { ...me }] } }, add: c.answer },
    });
    await page.locator('#friends-query').fill('r');
    await page.locator('#friends-find').click();
    // Only strangers can be added: not a friend, and not oneself.
    assert.deepEqual((await rows(page, '#friends-matches')).map((row) => row.buttons), [['Add friend'], [], []], c.why);
    await bridge.clear();
    await page.getByRole('button', { name: 'Add friend' }).click();
    await connected(page, c.status);
    assert.deepEqual((await friendCalls())[0], { op: 'add', code: 'BRU5N6P7' }, c.why);
    assert.equal((await rows(page, '#friends-matches'))[0].buttons[0], c.button, c.why);
    assert.equal(await page.locator('#friends-status').getAttribute('data-kind'), c.error ? 'error' : null, c.why);
    await close();
  }
});

test('the tab connects, shows a sign-in failure as an error, and Refresh tries again', async () => {
  const failure = 'Friends sign-in timed out. Select Refresh to try again.';
  const { page, bridge, close } = await openFriends({ show: false, ops: { snapshot: { hold: true } } });
  assert.equal(await page.locator('#friends-status').textContent(), 'Connecting to Elvarane Friends…');
  await page.getByRole('tab', { name: /^Friends/ }).click();
  await page.waitForFunction(() => document.getElementById('friends-refresh').disabled);
  await bridge.release('friends_request:snapshot', { error: failure });
  await connected(page, failure);
  assert.equal(await page.locator('#friends-status').getAttribute('data-kind'), 'error');
  assert.equal(await page.locator('#friends-refresh').isEnabled(), true);

  // A quiet poll that works replaces the error; Refresh works the same way.
  await bridge.answer('friends_request', { byOp: { snapshot: snapshot(), notifications: notifications() } });
  await page.getByRole('button', { name: 'Refresh' }).click();
  await connected(page);
  assert.equal(await page.locator('#friends-status').getAttribute('data-kind'), null);
  assert.equal((await rows(page, '#friends-self'))[0].name, 'Ada');

  await bridge.answer('friends_request', { byOp: { snapshot: { ok: { social: { friends: [] } } }, notifications: notifications() } });
  await page.getByRole('button', { name: 'Refresh' }).click();
  await connected(page, 'Friends is loading your profile.');
  await close();
});

test('names, titles and messages holding markup show as text', async () => {
  const markup = '<img src="x.png" onerror="window.__owned = 1"><b>Bold</b>';
  const friend = player(1, markup, { state: 'friend', online: true, activity: '<i>Mining</i>', cosmetics: { title: { name: '<u>Title</u>' } } });
  const { page, close } = await openFriends({
    ops: {
      snapshot: snapshot({ friends: [friend] }),
      messages: { ok: { messages: [{ id: 1, sender: friend.id, body: '<script>alert(1)</script>\nsecond line', sent_at: NOW * 1000 }], more: false } },
      read: { ok: {} },
    },
  });
  const row = (await rows(page))[0];
  assert.deepEqual([row.name, row.detail], [markup, 'Online · <i>Mining</i>']);
  assert.equal(await page.locator('#friends-list .friend-badge').textContent(), '<u>Title</u>');
  assert.equal(await page.locator('#friends-list b, #friends-list i, #friends-list u, #friends-list img[src="x.png"]').count(), 0);

  await page.locator('#friends-list .friend-message-action').click();
  await page.waitForFunction(() => document.querySelectorAll('#friend-messages-log .friend-message').length === 1);
  assert.equal(await page.locator('#friend-messages-title').textContent(), markup);
  const body = page.locator('#friend-messages-log .friend-message-body');
  assert.equal(await body.textContent(), '<script>alert(1)</script>\nsecond line');
  assert.equal(await body.evaluate((node) => getComputedStyle(node).whiteSpace), 'pre-wrap');
  assert.equal(await page.locator('#friend-messages-log script').count(), 0);
  assert.equal(await page.evaluate(() => window.__owned ?? null), null);
  await close();
});

test('the panel keeps to its ids, and every control in it has a name', async () => {
  const bruno = player(1, 'Bruno', { state: 'friend' });
  const { page, close } = await openFriends({ ops: { snapshot: snapshot({ friends: [bruno] }) } });
  const unnamed = /^\s*- (button|combobox|checkbox|searchbox|textbox|tab)( \[[^\]]*\])*:?$/m;
  const tree = await page.locator('#friends').ariaSnapshot();
  assert.doesNotMatch(tree, unnamed, tree);
  assert.equal(await page.getByRole('search').getByRole('searchbox', { name: 'Find a player by display name or friend code' }).count(), 1);
  assert.equal(await page.getByRole('group', { name: 'Friends sections' }).getByRole('button', { pressed: true }).textContent(), 'Friends');
  const markup = await page.evaluate(() => ({
    badge: document.querySelector('#tab-friends > #friends-tab-badge.friend-unread-count') !== null,
    section: document.getElementById('friends').className,
    query: ['required', 'maxlength', 'placeholder', 'aria-label'].map((name) => document.getElementById('friends-query').getAttribute(name)),
    body: ['required', 'maxlength', 'placeholder', 'aria-label'].map((name) => document.getElementById('friend-messages-body').getAttribute(name)),
    views: document.getElementById('friends-views').getAttribute('aria-label'),
    log: document.getElementById('friend-messages-log').getAttribute('aria-label'),
    older: document.getElementById('friend-messages-older').hidden,
    titles: [document.getElementById('friend-profile-title').textContent, document.getElementById('friend-messages-title').textContent],
  }));
  assert.deepEqual(markup, {
    badge: true,
    section: 'page-section friends-page',
    query: ['', '32', 'Display name or friend code…', 'Find a player by display name or friend code'],
    body: ['', '500', 'Write a message…', 'Message'],
    views: 'Friends sections',
    log: 'Conversation',
    older: true,
    titles: ['Player profile', 'Direct messages'],
  });
  await close();
});

