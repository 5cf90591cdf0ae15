// Dates read the same on Safari 14.0, whose Intl knows no dateStyle or timeStyle and ignores them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NOW, me, openFriends, player, snapshot } from './friends-fixtures.mjs';

function withoutDateStyles() {
  const Original = Intl.DateTimeFormat;
  Intl.DateTimeFormat = function DateTimeFormat(locales, { dateStyle, timeStyle, ...rest } = {}) {
    return new Original(locales, rest);
  };
}

const bruno = player(1, 'Bruno', { code: 'BRU5N6P7', state: 'friend', online: true });

test('note dates, profile dates and message times on Safari 14.0 as elsewhere', async () => {
  const shown = [];
  for (const init of [null, withoutDateStyles]) {
    const { page, close } = await openFriends({
      show: false, init,
      answers: { patch_notes: { ok: [{ version: '0.8.0-alpha', text: '# Mars\n**Release Date:** 3/20/2026' }] } },
      ops: { snapshot: snapshot({ friends: [bruno] }), profile: { ok: { detail: me } }, read: { ok: {} },
        messages: { ok: { messages: [{ id: 1, sender: bruno.id, body: 'Hi', sent_at: (NOW - 600) * 1000 }], more: false } } },
    });
    const date = await page.locator('#recent-notes .note-date').textContent();
    await page.getByRole('tab', { name: /^Friends/ }).click();
    await page.locator('#friends-self .friend-identity').click();
    const created = await page.locator('#friend-profile-content .friend-fact dd').nth(1).textContent();
    await page.keyboard.press('Escape');
    await page.locator('#friends-list').getByRole('button', { name: /^Message Bruno/ }).click();
    const time = await page.locator('#friend-messages-log time').textContent();
    shown.push({ date, created, time });
    await close();
  }
  assert.deepEqual(shown[0], { date: '20 Mar 2026', created: '1 Nov 2026', time: '01/12/2026, 03:50' });
  // The message time there is the common short form by parts, close to the locale's own.
  assert.deepEqual(shown[1], { ...shown[0], time: '01/12/26, 3:50' });
});
