// The Friends panel's dialogs: a player's profile (view and edit) and the conversation with a friend.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { heldCall } from './harness.mjs';
import { NOW, me, notifications, openFriends, player, setPageVisibility, snapshot } from './friends-fixtures.mjs';

const bruno = player(1, 'Bruno', { code: 'BRU5N6P7', state: 'friend', online: true });
const message = (id, sender, body) => ({ id, sender, body, sent_at: (NOW - 600 + id) * 1000 });
const messages = (list, more = false) => ({ ok: { messages: list, more } });

const facts = (page) => page.locator('#friend-profile-content .friend-fact').evaluateAll((nodes) =>
  nodes.map((node) => [node.querySelector('dt').textContent, node.querySelector('dd').textContent]));
const profileActions = (page) => page.locator('#friend-profile-content .friend-actions button').allTextContents();
const openOwnProfile = (page) => page.locator('#friends-self .friend-identity').click();
const profileShown = (page) => page.waitForFunction(() => document.querySelector('#friend-profile-content .friend-row'));

test('a profile shows its facts and the actions that fit the player', async () => {
  const stranger = player(2, 'Cyra', { code: 'CYR8A9BC', created_at: undefined, stats_visible: false });
  const cases = [
    { why: 'own profile', detail: me, actions: ['Edit profile'], facts: [
      ['Friend code', 'ADA2-B3C4'], ['Profile creation', '1 Nov 2026'], ['Time played', '12h 34m'], ['Blocks mined', '12,345'],
      ['Blocks placed', '678'], ['Distance (blocks)', '1,500,000'], ['Achievements', '9'], ['Planets visited', '2'],
    ] },
    { why: 'a friend', detail: { ...bruno, created_at: NOW, stats: { seconds: 3_600_000 * 1.25 } }, actions: ['Message'], facts: [
      ['Friend code', 'BRU5-N6P7'], ['Profile creation', '1 Dec 2026'], ['Time played', '1,250h 0m'], ['Blocks mined', '0'],
      ['Blocks placed', '0'], ['Distance (blocks)', '0'], ['Achievements', '0'], ['Planets visited', '0'],
    ] },
    { why: 'a stranger with private statistics', detail: stranger, actions: ['Add friend'], facts: [['Friend code', 'CYR8-A9BC']],
      note: 'Lifetime statistics are private.' },
    { why: 'a request already sent', detail: { ...stranger, state: 'outgoing' }, actions: [], facts: [['Friend code', 'CYR8-A9BC']],
      note: 'Lifetime statistics are private.' },
    { why: 'a player without a code', detail: { ...stranger, code: undefined }, actions: [], facts: [['Friend code', '']],
      note: 'Lifetime statistics are private.' },
  ];
  const { page, bridge, friendCalls, close } = await openFriends();
  for (const c of cases) {
    await bridge.answer('friends_request', { byOp: { profile: { ok: { detail: c.detail } }, notifications: notifications() } });
    await bridge.clear();
    await openOwnProfile(page);
    await profileShown(page);
    assert.deepEqual(await friendCalls(), [{ op: 'profile', target: me.id }], c.why);
    assert.equal(await page.locator('#friend-profile-title').textContent(), 'Player profile', c.why);
    assert.equal(await page.locator('#friend-profile-status').textContent(), '', c.why);
    // Inside the dialog the card is no link to itself.
    assert.equal(await page.locator('#friend-profile-content button.friend-identity').count(), 0, c.why);
    assert.deepEqual(await profileActions(page), c.actions, c.why);
    assert.deepEqual(await facts(page), c.facts, c.why);
    // Read at once: a profile without a note must not wait out the locator's timeout.
    const note = await page.locator('#friend-profile-content .friend-note').evaluateAll((nodes) => nodes[0]?.textContent ?? null);
    assert.equal(note, c.note ?? null, c.why);
    await page.getByRole('button', { name: 'Close' }).click();
  }
  await close();
});

test('only the latest profile action shows its result', async () => {
  const cyra = player(2, 'Cyra');
  const { page, bridge, close } = await openFriends({ ops: { profile: { hold: true } } });
  await openOwnProfile(page);
  assert.equal(await page.locator('#friend-profile-status').textContent(), 'Loading profile…');
  await heldCall(page, 'friends_request:profile');
  await page.keyboard.press('Escape');
  await openOwnProfile(page);
  await page.waitForFunction(() => window.__bridge.held.length === 2);

  await bridge.release('friends_request:profile', { ok: { detail: cyra } });
  await bridge.release('friends_request:profile', { ok: { detail: bruno } });
  await profileShown(page);
  assert.equal(await page.locator('#friend-profile-content .friend-name').textContent(), 'Bruno');

  // A failure that comes after the dialog closed is not shown when it opens again.
  await page.keyboard.press('Escape');
  await openOwnProfile(page);
  await page.keyboard.press('Escape');
  await openOwnProfile(page);
  await page.waitForFunction(() => window.__bridge.held.length === 2);
  await bridge.release('friends_request:profile', { error: 'Dadod Urerari is temporarily unavailable.' });
  await bridge.release('friends_request:profile', { ok: { detail: cyra } });
  await profileShown(page);
  assert.equal(await page.locator('#friend-profile-content .friend-name').textContent(), 'Cyra');
  assert.equal(await page.locator('#friend-profile-status').textContent(), '');
  await close();
});

test('a friend’s message button in the profile opens the conversation', async () => {
  const { page, friendCalls, close } = await openFriends({
    ops: { profile: { ok: { detail: bruno } }, messages: messages([]) },
  });
  await openOwnProfile(page);
  await profileShown(page);
  await page.locator('#friend-profile-content').getByRole('button', { name: 'Message Bruno' }).click();
  await page.waitForFunction(() => document.getElementById('friend-messages-status').textContent === 'No messages yet.');
  assert.equal(await page.locator('#friend-profile').evaluate((dialog) => dialog.open), false);
  assert.equal(await page.locator('#friend-messages-title').textContent(), 'Bruno');
  assert.deepEqual((await friendCalls()).at(-1), { op: 'messages', id: bruno.id });
  await close();
});

test('editing the own profile sends every field as text and shows the saved profile', async () => {
  const saved = { ...me, name: 'Ada L', avatar: 'gold' };
  const cases = [
    { why: 'a profile with its choices', self: me, form: {
      name: 'Ada', avatar: 'moon', title: 'title_pathfinder', badge: '', icon_border: 'voyager', profile_border: '',
      activity_audience: 'friends', stats_audience: 'public' } },
    { why: 'an unknown icon and no preferences', self: { ...me, avatar: 'comet', name: '', selected: undefined, preferences: undefined }, form: {
      name: '', avatar: 'grass', title: '', badge: '', icon_border: '', profile_border: '',
      activity_audience: 'public', stats_audience: 'public' } },
  ];
  for (const c of cases) {
    const { page, bridge, friendCalls, close } = await openFriends({
      ops: { snapshot: snapshot({ self: c.self }), settings: { ok: snapshot({ self: saved }).ok } },
    });
    await page.locator('#friends-self').getByRole('button', { name: 'Edit profile' }).click();
    assert.equal(await page.locator('#friend-profile-title').textContent(), 'Edit profile', c.why);
    const form = page.locator('#friend-profile-content form');
    const values = await form.evaluate((node) => Object.fromEntries([...node.elements].filter((e) => e.name).map((e) => [e.name, e.value])));
    assert.deepEqual(values, c.form, c.why);
    const options = (name) => form.locator(`[name="${name}"] option`).allTextContents();
    assert.deepEqual(await options('avatar'), ['Summer Grass', 'Stone', 'Gold Block', 'Mars', 'Earth', 'Moon', 'Sun'], c.why);
    assert.deepEqual(await options('title'), ['None', 'Pathfinder'], c.why);
    assert.deepEqual(await options('badge'), ['None', 'First Steps'], c.why);
    assert.deepEqual(await options('profile_border'), ['None', 'Navy', 'Voyager'], c.why);
    assert.deepEqual(await options('stats_audience'), ['Friends only', 'Public'], c.why);
      assert.equal(await form.locator('[name="name"]').getAttribute('maxlength'), '24', c.why);

    await form.locator('[name="name"]').fill('Ada L');
    await form.locator('[name="avatar"]').selectOption('gold');
    await bridge.clear();
    await form.getByRole('button', { name: 'Save profile' }).click();
    await page.waitForFunction(() => document.getElementById('friend-profile-status').textContent === 'Profile saved.');
    assert.deepEqual((await friendCalls()).filter((action) => action.op === 'settings'),
      [{ op: 'settings', settings: { ...c.form, name: 'Ada L', avatar: 'gold' } }], c.why);
    assert.equal(await page.locator('#friend-profile-title').textContent(), 'Player profile', c.why);
    assert.equal(await page.locator('#friend-profile-content .friend-name').textContent(), 'Ada L', c.why);
    assert.equal(await page.locator('#friends-self .friend-name').textContent(), 'Ada L', c.why);
    assert.equal(await page.locator('#friends-self .friend-avatar').getAttribute('src'), 'friends-icons/gold.png', c.why);
    await close();
  }

  const { page, close } = await openFriends({ ops: { settings: { error: 'That item is locked.' } } });
  await page.locator('#friends-self').getByRole('button', { name: 'Edit profile' }).click();
  await page.getByRole('button', { name: 'Save profile' }).click();
  await page.waitForFunction(() => document.getElementById('friend-profile-status').textContent === 'That item is locked.');
  assert.equal(await page.locator('#friend-profile-status').getAttribute('data-kind'), 'error');
  assert.equal(await page.getByRole('button', { name: 'Save profile' }).isEnabled(), true);
  await close();
});

// Opens Bruno's conversation from his row and waits until it has loaded.
async function openConversation(page, status = '') {
  await page.locator('#friends-list').getByRole('button', { name: /^Message Bruno/ }).click();
  await page.waitForFunction((s) => document.getElementById('friend-messages-status').textContent === s
    && !document.getElementById('friend-messages-log').hasAttribute('aria-busy'), status);
}
const bubbles = (page) => page.locator('#friend-messages-log .friend-message').evaluateAll((nodes) =>
  nodes.map((node) => `${node.classList.contains('mine') ? 'me' : 'friend'}: ${node.querySelector('.friend-message-body').textContent}`));

test('a conversation loads the latest messages, marks them read, and pages back through older ones', async () => {
  const latest = [message(3, bruno.id, 'Found crystals'), message(4, me.id, 'On my way'), message(5, bruno.id, 'Hurry')];
  const { page, bridge, friendCalls, close } = await openFriends({
    ops: {
      snapshot: snapshot({ friends: [bruno] }), notifications: notifications({ [bruno.id]: 2 }, 0),
      messages: messages(latest, true), read: { ok: { through: 5 } },
    },
  });
  assert.equal(await page.locator('#friends-tab-badge').textContent(), '2');
  await bridge.clear();
  await openConversation(page);
  await page.waitForFunction(() => document.getElementById('friends-tab-badge').hidden);
  assert.deepEqual(await friendCalls(), [{ op: 'messages', id: bruno.id }, { op: 'read', id: bruno.id, through: 5 }]);
  assert.deepEqual(await bubbles(page), ['friend: Found crystals', 'me: On my way', 'friend: Hurry']);
  assert.equal(await page.locator('#friends-list .friend-message-action').getAttribute('aria-label'), 'Message Bruno');
  assert.equal(await page.locator('#friend-messages-log .friend-message time').first().textContent(), '01/12/2026, 03:50');

  await bridge.answer('friends_request', { byOp: { messages: messages([message(1, me.id, 'Hello'), message(2, bruno.id, 'Hi')]) } });
  await bridge.clear();
  await page.getByRole('button', { name: 'Load earlier messages' }).click();
  await page.waitForFunction(() => document.getElementById('friend-messages-older').hidden);
  // Older messages from the friend are below what was already reported read.
  assert.deepEqual(await friendCalls(), [{ op: 'messages', id: bruno.id, before: 3 }]);
  assert.deepEqual(await bubbles(page), ['me: Hello', 'friend: Hi', 'friend: Found crystals', 'me: On my way', 'friend: Hurry']);

  // Every 10 seconds the open conversation asks for what is new, and reads it.
  await bridge.answer('friends_request', { byOp: { messages: messages([message(6, bruno.id, 'Still there?')], true), read: { ok: {} } } });
  await bridge.clear();
  await page.clock.runFor(10000);
  await page.waitForFunction(() => document.querySelectorAll('#friend-messages-log .friend-message').length === 6);
  assert.deepEqual(await friendCalls(), [{ op: 'messages', id: bruno.id, after: 5 }, { op: 'read', id: bruno.id, through: 6 }]);
  assert.equal(await page.locator('#friend-messages-older').isHidden(), true, 'a positioned new load keeps "more"');

  await setPageVisibility(page, 'hidden');
  await bridge.clear();
  await page.clock.runFor(30000);
  assert.deepEqual(await friendCalls(), [], 'the page hidden');
  await setPageVisibility(page, 'visible');

  await page.getByRole('button', { name: 'Close' }).click();
  await bridge.clear();
  await page.clock.runFor(10000);
  assert.deepEqual((await friendCalls()).filter((action) => action.op === 'messages'), [], 'closed');
  await close();
});

test('a conversation closed while it loads shows nothing and reports nothing read', async () => {
  const { page, bridge, friendCalls, close } = await openFriends({
    ops: { snapshot: snapshot({ friends: [bruno] }), messages: { hold: true }, read: { ok: {} } },
  });
  await page.locator('#friends-list').getByRole('button', { name: /^Message Bruno/ }).click();
  await heldCall(page, 'friends_request:messages');
  assert.equal(await page.locator('#friend-messages-status').textContent(), 'Loading messages…');
  await page.getByRole('button', { name: 'Close' }).click();
  await bridge.release('friends_request:messages', messages([message(1, bruno.id, 'Late')]));
  await page.evaluate(() => 0);
  assert.equal(await page.locator('#friend-messages-log .friend-message').count(), 0);
  assert.deepEqual((await friendCalls()).filter((action) => action.op === 'read'), []);
  await close();
});

test('a send retried with the same text keeps its nonce; an edited text gets a new one', async () => {
  const { page, bridge, friendCalls, close } = await openFriends({
    ops: {
      snapshot: snapshot({ friends: [bruno] }), messages: messages([message(1, bruno.id, 'Moon base tonight?')]), read: { ok: {} },
      send: { error: 'Dadod Urerari is temporarily unavailable.' },
    },
  });
  await openConversation(page);
  const field = page.getByRole('textbox', { name: 'Message' });
  const sendText = async (text, status) => {
    await field.fill(text);
    await page.getByRole('button', { name: 'Send' }).click();
    await page.waitForFunction((s) => document.getElementById('friend-messages-status').textContent === s
      && !document.getElementById('friend-messages-send').disabled, status);
  };
  const failure = 'Dadod Urerari is temporarily unavailable.';
  await sendText('Yes, at eight', failure);
  await sendText('  Yes, at eight ', failure);
  await sendText('Yes, at nine', failure);
  await sendText('Yes, at nine', failure);
  assert.equal(await page.locator('#friend-messages-status').getAttribute('data-kind'), 'error');
  assert.equal(await field.inputValue(), 'Yes, at nine', 'a failed send keeps the text');

  await bridge.answer('friends_request', { byOp: {
    send: { ok: { message: message(2, me.id, 'Yes, at nine') } }, messages: messages([message(2, me.id, 'Yes, at nine')]), read: { ok: {} },
  } });
  await sendText('Yes, at nine', '');
  const sends = (await friendCalls()).filter((action) => action.op === 'send');
  assert.deepEqual(sends.map((action) => [action.id, action.body]), [
    [bruno.id, 'Yes, at eight'], [bruno.id, 'Yes, at eight'], [bruno.id, 'Yes, at nine'], [bruno.id, 'Yes, at nine'], [bruno.id, 'Yes, at nine'],
  ]);
  const nonces = sends.map((action) => action.nonce);
  for (const nonce of nonces) assert.match(nonce, /^[0-9a-f]{32}$/);
  assert.equal(nonces[1], nonces[0], 'the same text again');
  assert.notEqual(nonces[2], nonces[1], 'an edited text');
  assert.deepEqual([nonces[3], nonces[4]], [nonces[2], nonces[2]], 'retries of the edited text');
  assert.equal(await field.inputValue(), '');
  assert.deepEqual(await bubbles(page), ['friend: Moon base tonight?', 'me: Yes, at nine']);

  // The next send is new text: a new nonce.
  await bridge.answer('friends_request', { byOp: { send: { ok: { message: message(3, me.id, 'See you') } }, messages: messages([]) } });
  await sendText('Yes, at nine', '');
  const last = (await friendCalls()).filter((action) => action.op === 'send').at(-1);
  assert.notEqual(last.nonce, nonces[4], 'a success forgets the nonce');
  await close();
});

test('a friend’s message that arrived before one’s own send still shows, in order', async () => {
  const { page, bridge, friendCalls, close } = await openFriends({
    ops: {
      snapshot: snapshot({ friends: [bruno] }), messages: messages([message(1, bruno.id, 'Ready?'), message(2, me.id, 'Almost')]),
      read: { ok: {} },
    },
  });
  await openConversation(page);
  await bridge.answer('friends_request', { byOp: {
    send: { ok: { message: message(4, me.id, 'Now') } }, read: { ok: {} },
    messages: messages([message(3, bruno.id, 'Waiting'), message(4, me.id, 'Now')]),
  } });
  await bridge.clear();
  await page.getByRole('textbox', { name: 'Message' }).fill('Now');
  await page.getByRole('button', { name: 'Send' }).click();
  await page.waitForFunction(() => document.querySelectorAll('#friend-messages-log .friend-message').length === 4);
  assert.deepEqual(await bubbles(page), ['friend: Ready?', 'me: Almost', 'friend: Waiting', 'me: Now']);
  assert.deepEqual((await friendCalls()).filter((action) => action.op === 'messages'), [{ op: 'messages', id: bruno.id, after: 2 }]);
  await close();
});
