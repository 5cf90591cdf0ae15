// The footer's Cancel: offered only while the page's own work runs and the native side says it can
// still stop, one press one "cancel_operation", and a stopped operation told plainly as "Cancelled."
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { download, entry, heldCall, idle, openPage, status } from './harness.mjs';

const newest = [download('0.8.0-alpha'), download('0.7.3-alpha')];
const rolling = entry('0.8.0-alpha', { rolling: true, download_id: 'id-0.8.0-alpha' });
const progress = { label: 'Downloading game files', bytes: 12_300_000, total: 29_000_000 };

const cancel = (page) => page.locator('#cancel-operation');
const offer = (bridge, offered) => bridge.emit(offered, 'operation-cancellable');
const cancelCalls = async (bridge) => (await bridge.calls()).filter((call) => call.command === 'cancel_operation');
const focused = (page) => page.evaluate(() => {
  const node = document.activeElement;
  return node === document.body ? 'body' : node.id || node.textContent.trim();
});

// The button's box against the box it should stand beside: to its right, on the same line.
const beside = (page, other) => page.evaluate((selector) => {
  const button = document.getElementById('cancel-operation').getBoundingClientRect();
  const box = document.querySelector(selector).getBoundingClientRect();
  const middle = button.top + button.height / 2;
  return button.left >= box.right && middle >= box.top - 8 && middle <= box.bottom + 8;
}, other);

// Every kind of work the native side may offer to stop, started from the page as a player would.
const operations = [
  {
    why: 'a download of Latest, beside the bar',
    answers: { download_release: { hold: true } },
    start: (page) => page.locator('#primary').click(),
    command: 'download_release',
    bar: true,
  },
  {
    why: 'a release from the archive folder',
    status: { official_downloads: false, archive: '/home/ada/archive' },
    answers: { list_releases: { ok: [{ version: '0.8.0-alpha', source: '/home/ada/archive/0.8.0-alpha' }] }, switch_release: { hold: true } },
    start: (page) => page.locator('#primary').click(),
    command: 'switch_release',
    bar: true,
  },
  {
    why: 'an install of a single export, which has no bar: beside the feedback line',
    status: { official_downloads: false, source: '/home/ada/export' },
    answers: { install_game: { hold: true } },
    start: (page) => page.locator('#primary').click(),
    command: 'install_game',
    bar: false,
  },
  {
    why: 'a repair, which reads the status again',
    status: { installed_versions: [{ ...rolling, problem: true }] },
    answers: { manage_installation: { hold: true } },
    start: (page) => page.locator('#primary').click(),
    command: 'manage_installation',
    bar: true,
    reads: true,
  },
];

test('Cancel is offered while the work can stop, calls the native side once, and the stop reads plainly', async () => {
  for (const c of operations) {
    const { page, bridge, close } = await openPage({
      clock: true,
      answers: { launcher_status: { ok: status(c.status) }, list_downloads: { ok: newest }, cancel_operation: { hold: true }, ...c.answers },
    });
    // Idle, the event is not the page's business.
    await offer(bridge, true);
    assert.equal(await cancel(page).isVisible(), false, `${c.why}: idle`);

    await c.start(page);
    await heldCall(page, c.command);
    assert.equal(await cancel(page).isVisible(), false, `${c.why}: busy, not yet offered`);
    if (c.bar) await bridge.emit(progress);
    await offer(bridge, true);
    const button = page.getByRole('button', { name: 'Cancel operation' });
    assert.equal(await button.isVisible(), true, `${c.why}: offered`);
    assert.equal(await beside(page, c.bar ? '#download-status' : '#feedback'), true, `${c.why}: placement`);

    // One press, one call; the button stays pressed while the answer is awaited and after it.
    await button.click();
    await heldCall(page, 'cancel_operation');
    // Pressed again on purpose, past Playwright's own wait for an enabled button.
    await button.click({ force: true });
    assert.equal(await button.getAttribute('aria-disabled'), 'true', c.why);
    await bridge.release('cancel_operation', { ok: true });
    await button.click({ force: true });
    assert.deepEqual(await cancelCalls(bridge), [{ command: 'cancel_operation', args: {} }], c.why);

    await bridge.clear();
    await bridge.release(c.command, { error: 'Cancelled.' });
    await idle(page);
    assert.equal(await cancel(page).isVisible(), false, `${c.why}: gone once the work ended`);
    for (const line of ['#feedback', '#settings-feedback']) {
      assert.equal(await page.locator(line).textContent(), 'Cancelled.', `${c.why}: ${line}`);
      assert.equal(await page.locator(line).getAttribute('data-kind'), null, `${c.why}: ${line} plain`);
    }
    assert.equal((await page.getByRole('status').innerText()).trim(), 'Cancelled.', `${c.why}: announced`);
    assert.equal((await bridge.commands()).includes('launcher_status'), Boolean(c.reads), `${c.why}: status read`);
    // Told like the other outcomes the player asked for: for a while.
    await page.clock.runFor(6000);
    assert.equal(await page.locator('#feedback').textContent(), '', `${c.why}: cleared`);
    assert.deepEqual(await bridge.errors(), [], c.why);
    await close();
  }
});

test('Cancel goes when the work begins to commit or there is nothing to stop, and focus stays on the footer', async () => {
  const { page, bridge, close } = await openPage({
    answers: { list_downloads: { ok: newest }, download_release: { hold: true }, cancel_operation: { hold: true } },
  });
  const report = { ok: { method: 'full', patch_bytes: 0, full_bytes: 29_000_000 } };
  const button = page.getByRole('button', { name: 'Cancel operation' });
  const begin = async () => {
    await page.locator('#primary').focus();
    await page.keyboard.press('Enter');
    await heldCall(page, 'download_release');
    await bridge.emit(progress);
    await offer(bridge, true);
    await page.locator('#settings-button').focus();
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'cancel-operation', 'Tab from the footer’s Settings reaches Cancel');
  };

  // The native side begins to commit: the button goes, focus waits on the status line, and when the
  // work is done it is back on the control that started it.
  await begin();
  await offer(bridge, false);
  assert.equal(await button.isVisible(), false, 'commit begun');
  assert.equal(await focused(page), 'status-area', 'focus waits on the status line');
  await bridge.release('download_release', report);
  await idle(page);
  assert.equal(await focused(page), 'primary', 'focus back on the button that started the work');
  assert.equal(await page.locator('#feedback').textContent(), '0.8.0-alpha is ready to play.');

  // Pressed too late: nothing is left to stop, so the button goes and the work finishes.
  await begin();
  await page.keyboard.press('Enter');
  await heldCall(page, 'cancel_operation');
  await bridge.release('cancel_operation', { ok: false });
  await page.waitForFunction(() => document.getElementById('cancel-operation').hidden);
  assert.equal(await focused(page), 'status-area');
  await bridge.release('download_release', report);
  await idle(page);
  assert.equal(await focused(page), 'primary');

  // An answer that comes after its operation ended says nothing about the next one.
  await begin();
  await page.keyboard.press('Enter');
  await heldCall(page, 'cancel_operation');
  await bridge.release('download_release', report);
  await idle(page);
  assert.equal(await focused(page), 'primary', 'focus on Cancel when the work ended goes back too');
  await begin();
  await bridge.release('cancel_operation', { ok: false });
  assert.equal(await button.isVisible(), true, 'the late answer hides nothing');
  assert.equal(await button.getAttribute('aria-disabled'), null, 'and presses nothing');
  await page.keyboard.press('Enter');
  await bridge.release('cancel_operation', { ok: true });
  await bridge.release('download_release', { error: 'Cancelled.' });
  await idle(page);
  assert.equal(await page.locator('#feedback').textContent(), 'Cancelled.');
  assert.equal(await focused(page), 'primary');

  // Work started without focus (a click in Safari focuses no button): focus that was on Cancel when
  // the work ended goes to the footer's other control.
  await page.evaluate(() => { document.activeElement.blur(); document.getElementById('primary').click(); });
  await heldCall(page, 'download_release');
  await offer(bridge, true);
  await button.focus();
  await bridge.release('download_release', report);
  await idle(page);
  assert.equal(await focused(page), 'settings-button');
  await close();
});

test('the launcher’s own update is never offered a Cancel, and a real failure stays an error', async () => {
  const { page, bridge, close } = await openPage({
    wait: false,
    answers: { install_launcher_update: { hold: true }, list_downloads: { ok: newest }, download_release: { hold: true } },
  });
  await heldCall(page, 'install_launcher_update');
  await bridge.emit({ label: 'Downloading launcher update', bytes: 100, total: null });
  await offer(bridge, true);
  assert.equal(await cancel(page).isVisible(), false, 'the update');
  await bridge.release('install_launcher_update', { ok: null });
  await idle(page);

  await page.locator('#primary').click();
  await heldCall(page, 'download_release');
  await offer(bridge, true);
  assert.equal(await cancel(page).isVisible(), true, 'a download after it');
  await bridge.release('download_release', { error: 'Could not download the game files. Connection reset' });
  await idle(page);
  assert.equal(await page.locator('#feedback').getAttribute('data-kind'), 'error');
  assert.equal(await cancel(page).isVisible(), false);
  await close();
});
