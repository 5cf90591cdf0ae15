// Every dialog is modal on every webview the launcher runs on: with the browser's own dialog, and on
// macOS 11.0's WebKit (Safari 14), which has no dialog element at all.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { download, entry, status, withoutDialogElement } from './harness.mjs';
import { me, openFriends, player, snapshot } from './friends-fixtures.mjs';

const bruno = player(1, 'Bruno', { code: 'BRU5N6P7', state: 'friend', online: true });

const answers = {
  launcher_status: { ok: status({ installed_versions: [entry('0.8.0-alpha', { rolling: true, download_id: 'id-0.8.0-alpha' }), entry('0.5.0-alpha')] }) },
  list_downloads: { ok: [download('0.8.0-alpha')] },
  patch_notes: { ok: [{ version: '0.8.0-alpha', text: '# Mars\n\nRed dust.' }] },
};

// Each dialog: the tab it is reached from, its opener and its accessible name.
const dialogs = [
  { tab: 'Play', opener: (page) => page.getByRole('button', { name: 'Settings' }), name: 'Settings' },
  { tab: 'Installations', opener: (page) => page.locator('#version-rows').getByRole('button', { name: 'Uninstall' }), name: 'Uninstall 0.5.0-alpha?' },
  { tab: 'Play', opener: (page) => page.locator('#recent-notes .note-card').first(), name: 'Mars' },
  { tab: 'Friends', opener: (page) => page.locator('#friends-self .friend-identity'), name: 'Player profile' },
  { tab: 'Friends', opener: (page) => page.locator('#friends-list').getByRole('button', { name: 'Message Bruno' }), name: 'Bruno' },
];

// Where focus is, and whether the page behind is out of reach: hidden from assistive technology
// (by the browser's modality or by aria-hidden) and covered at a point outside the dialog.
const focusState = (page) => page.evaluate(() => {
  const open = [...document.querySelectorAll('dialog[open]')];
  const top = open[open.length - 1] ?? null;
  const corner = document.elementFromPoint(2, 2);
  return {
    open: open.length,
    inside: Boolean(top && top.contains(document.activeElement)),
    covered: Boolean(top) && !document.querySelector('.top-bar').contains(corner),
    hidden: Boolean(document.querySelector('dialog:modal')) || Boolean(document.querySelector('.top-bar').closest('[aria-hidden="true"]')),
  };
});

for (const engine of ['the browser’s dialog', 'no dialog element (Safari 14)']) {
  test(`every dialog is modal with ${engine}`, async () => {
    const init = engine.startsWith('no') ? withoutDialogElement : null;
    const { page, bridge, close } = await openFriends({
      show: false, init, answers,
      ops: { snapshot: snapshot({ friends: [bruno] }), profile: { ok: { detail: me } }, messages: { ok: { messages: [], more: false } }, read: { ok: {} } },
    });
    assert.equal(await page.evaluate(() => typeof window.HTMLDialogElement), init ? 'undefined' : 'function');
    for (const d of dialogs) {
      const why = `${engine}: ${d.name}`;
      await page.getByRole('tab', { name: new RegExp(`^${d.tab}`) }).click();
      const opener = d.opener(page);
      await opener.focus();
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('dialog', { name: d.name });
      await dialog.waitFor();
      assert.deepEqual(await focusState(page), { open: 1, inside: true, covered: true, hidden: true }, why);
      for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
        await page.keyboard.press(key);
        assert.equal((await focusState(page)).inside, true, `${why}: ${key}`);
      }
      // A click on the page behind reaches nothing there.
      await page.mouse.click(2, 2);
      assert.equal((await focusState(page)).open, 1, why);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'hidden' });
      assert.equal(await opener.evaluate((node) => node === document.activeElement), true, why);
      assert.equal((await focusState(page)).hidden, false, why);
      // The Close button closes too, and focus returns again.
      await page.keyboard.press('Enter');
      await dialog.getByRole('button', { name: 'Close' }).or(dialog.getByRole('button', { name: 'Cancel' })).first().click();
      await dialog.waitFor({ state: 'hidden' });
      assert.equal(await opener.evaluate((node) => node === document.activeElement), true, `${why}: Close`);
    }
    // From a friend's profile to the conversation: one dialog open, the page behind still out of
    // reach, and closing gives focus back to the row that opened the profile.
    await bridge.answer('friends_request', { byOp: { profile: { ok: { detail: bruno } }, messages: { ok: { messages: [], more: false } }, read: { ok: {} } } });
    const row = page.locator('#friends-list .friend-identity').first();
    await row.click();
    await page.locator('#friend-profile-content').getByRole('button', { name: 'Message Bruno' }).click();
    await page.getByRole('dialog', { name: 'Bruno' }).waitFor();
    assert.deepEqual(await focusState(page), { open: 1, inside: true, covered: true, hidden: true }, `${engine}: profile to conversation`);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Bruno' }).waitFor({ state: 'hidden' });
    assert.equal(await row.evaluate((node) => node === document.activeElement), true, `${engine}: profile to conversation`);
    assert.deepEqual(await bridge.errors(), [], engine);
    await close();
  });
}
