// Tabs with their roles and keyboard, modal dialogs, names of controls, and the live status area.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { download, entry, openPage, status } from './harness.mjs';

const library = {
  launcher_status: { ok: status({ launch_at_startup: true, installed_versions: [entry('0.8.0-alpha', { rolling: true, download_id: 'id-0.8.0-alpha' }), entry('0.5.0-alpha')] }) },
  list_downloads: { ok: [download('0.8.0-alpha')] },
  patch_notes: { ok: [{ version: '0.8.0-alpha', text: '# Mars' }] },
};

const selectedTab = (page) => page.locator('[role="tab"][aria-selected="true"]').textContent();

test('the tabs move with the arrow keys, Home and End, cyclically', async () => {
  const { page, close } = await openPage({ answers: library });
  const cases = [
    ['Play', 'End', 'Friends'],
    ['Friends', 'ArrowRight', 'Play'],
    ['Play', 'ArrowLeft', 'Friends'],
    ['Play', 'ArrowRight', 'Installations'],
    ['Patch Notes', 'Home', 'Play'],
    ['Installations', 'ArrowLeft', 'Play'],
  ];
  for (const [from, key, to] of cases) {
    await page.getByRole('tab', { name: from }).click();
    await page.keyboard.press(key);
    const why = `${key} on ${from}`;
    assert.equal(await selectedTab(page), to, why);
    const tabs = await page.locator('[role="tab"]').evaluateAll((nodes) => nodes.map((tab) => ({
      name: tab.textContent, focusable: tab.tabIndex === 0, focused: tab === document.activeElement,
      panelShown: !document.getElementById(tab.getAttribute('aria-controls')).hidden,
    })));
    for (const tab of tabs) {
      const selected = tab.name === to;
      assert.deepEqual([tab.focusable, tab.focused, tab.panelShown], [selected, selected, selected], `${why}: ${tab.name}`);
    }
  }
  await close();
});

test('roles, names and states reach the accessibility tree', async () => {
  const { page, close } = await openPage({ answers: library });
  assert.equal(await page.getByRole('tablist', { name: 'Launcher pages' }).count(), 1);
  assert.deepEqual(await page.getByRole('tab').allTextContents(), ['Play', 'Installations', 'Patch Notes', 'Friends']);
  assert.equal(await page.getByRole('tabpanel', { name: 'Play' }).isVisible(), true);
  assert.equal(await page.getByRole('combobox', { name: 'Game version' }).count(), 1);
  assert.equal(await page.getByRole('status').count(), 1);
  assert.equal(await page.locator('#status-area').getAttribute('aria-live'), 'polite');

  // Every control on every tab and in the settings dialog has a name.
  const unnamed = /^\s*- (button|combobox|checkbox|searchbox|textbox|tab)( \[[^\]]*\])*:?$/m;
  for (const tab of ['Play', 'Installations', 'Patch Notes']) {
    await page.getByRole('tab', { name: tab }).click();
    const tree = await page.locator('body').ariaSnapshot();
    assert.doesNotMatch(tree, unnamed, `${tab}:\n${tree}`);
  }
  await page.getByRole('button', { name: 'Settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  const tree = await dialog.ariaSnapshot();
  assert.doesNotMatch(tree, unnamed, tree);
  assert.equal(await dialog.getByRole('checkbox', { name: 'Start Elvarane Launcher when I sign in' }).isChecked(), true);
  assert.equal(await dialog.getByRole('button', { name: 'Change' }).count(), 1);
  await close();
});

test('dialogs are modal: focus starts inside, stays inside, Escape closes, focus returns', async () => {
  const { page, close } = await openPage({ answers: library });
  await page.getByRole('tab', { name: 'Installations' }).click();
  const opener = page.locator('#version-rows').getByRole('button', { name: 'Uninstall' });
  await opener.click();
  const dialog = page.getByRole('dialog', { name: 'Uninstall 0.5.0-alpha?' });
  assert.equal(await dialog.isVisible(), true);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
  for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    assert.equal(await page.evaluate(() => Boolean(document.activeElement.closest('dialog'))), true, key);
  }
  await page.keyboard.press('Escape');
  assert.equal(await dialog.isVisible(), false);
  assert.equal(await opener.evaluate((node) => node === document.activeElement), true);

  const uninstallTitles = [
    [entry(null), 'Uninstall this build?'],
    [entry('0.8.0-alpha', { rolling: true }), 'Uninstall Latest release?'],
  ];
  for (const [build, title] of uninstallTitles) {
    const { page: other, close: closeOther } = await openPage({ answers: { launcher_status: { ok: status({ installed_versions: [build] }) } } });
    await other.getByRole('tab', { name: 'Installations' }).click();
    await other.getByRole('button', { name: 'Uninstall' }).first().click();
    assert.equal(await other.getByRole('dialog').getByRole('heading').textContent(), title);
    assert.equal(await other.locator('#uninstall-path').textContent(), build.path);
    await other.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await other.getByRole('dialog').count(), 0);
    await closeOther();
  }

  await page.getByRole('button', { name: 'Settings' }).click();
  assert.equal(await page.getByRole('dialog', { name: 'Settings' }).isVisible(), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Settings');
  await close();
});

test('the settings dialog shows the launcher and hides what does not apply', async () => {
  const cases = [
    { why: 'official downloads, sign-in check unknown', fields: { launch_at_startup: null },
      startup: false, developer: false, path: '' },
    { why: 'a developer archive in use', fields: { official_downloads: false, archive: '/srv/archive', launch_at_startup: false },
      startup: true, developer: true, path: '/srv/archive' },
    { why: 'a single export in use', fields: { official_downloads: false, source: '/home/ada/export' },
      startup: true, developer: true, path: '/home/ada/export' },
  ];
  for (const c of cases) {
    const { page, close } = await openPage({ answers: { launcher_status: { ok: status(c.fields) }, list_releases: { ok: [] } } });
    await page.getByRole('button', { name: 'Settings' }).click();
    assert.equal(await page.locator('#launcher-version').textContent(), '0.4.3-alpha', c.why);
    assert.equal(await page.locator('#install-location').textContent(), '/home/ada/Games', c.why);
    assert.equal(await page.locator('#install-location').getAttribute('title'), '/home/ada/Games', c.why);
    assert.equal(await page.locator('#startup-row').isVisible(), c.startup, c.why);
    assert.equal(await page.locator('#developer-sources').isVisible(), c.developer, c.why);
    assert.equal(await page.locator('#developer-path').textContent(), c.path, c.why);
    await close();
  }
});
