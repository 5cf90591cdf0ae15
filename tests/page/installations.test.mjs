// The Installations tab: the Latest release row, the version history rows and their buttons for the
// libraries players typically have, and the filter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { download, entry, installationRows, openPage, status } from './harness.mjs';

const newest = [download('0.8.0-alpha'), download('0.5.0-alpha')];
const latest = (version, fields = {}) => entry(version, { rolling: true, download_id: `id-${version}`, ...fields });
const offline = { error: 'Could not download the release catalog.' };
const path = (version) => entry(version).path;

const libraries = [
  {
    why: 'nothing installed',
    installed: [],
    latest: { title: 'Latest release', detail: '0.8.0-alpha · Available', buttons: ['Update'] },
    rows: [
      { title: '0.8.0-alpha', detail: 'Available to install', buttons: ['Install'] },
      { title: '0.5.0-alpha', detail: 'Available to install', buttons: ['Install'] },
    ],
  },
  {
    why: 'Latest installed and current',
    installed: [latest('0.8.0-alpha')],
    latest: { title: 'Latest release', detail: '0.8.0-alpha · Installed', buttons: ['Play', 'Repair', 'Uninstall'] },
    rows: [
      { title: '0.8.0-alpha', detail: 'Installed through Latest release', buttons: ['Keep version'] },
      { title: '0.5.0-alpha', detail: 'Available to install', buttons: ['Install'] },
    ],
  },
  {
    why: 'Latest installed but a newer release is out',
    installed: [latest('0.5.0-alpha')],
    latest: { title: 'Latest release', detail: '0.8.0-alpha · 0.5.0-alpha installed', buttons: ['Update', 'Repair', 'Uninstall'] },
    rows: [
      { title: '0.8.0-alpha', detail: 'Available to install', buttons: ['Install'] },
      { title: '0.5.0-alpha', detail: 'Available to install', buttons: ['Install'] },
    ],
  },
  {
    why: 'pinned builds: one of a listed release, one local build',
    installed: [latest('0.8.0-alpha'), entry('0.5.0-alpha', { download_id: 'id-0.5.0-alpha' }), entry(null)],
    latest: { title: 'Latest release', detail: '0.8.0-alpha · Installed', buttons: ['Play', 'Repair', 'Uninstall'] },
    rows: [
      { title: '0.8.0-alpha', detail: 'Installed through Latest release', buttons: ['Keep version'] },
      { title: '0.5.0-alpha', detail: path('0.5.0-alpha'), buttons: ['Play', 'Repair', 'Uninstall'] },
      { title: 'Local build', detail: path(null), buttons: ['Play', 'Repair', 'Uninstall'] },
    ],
  },
  {
    why: 'a pinned build from another download of a listed version is not that release',
    installed: [entry('0.5.0-alpha', { download_id: 'another' })],
    latest: { title: 'Latest release', detail: '0.8.0-alpha · Available', buttons: ['Update'] },
    rows: [
      { title: '0.8.0-alpha', detail: 'Available to install', buttons: ['Install'] },
      { title: '0.5.0-alpha', detail: 'Available to install', buttons: ['Install'] },
      { title: '0.5.0-alpha', detail: path('0.5.0-alpha'), buttons: ['Play', 'Repair', 'Uninstall'] },
    ],
  },
  {
    why: 'damaged builds offer Repair first and once',
    installed: [latest('0.8.0-alpha', { problem: true }), entry('0.5.0-alpha', { problem: true })],
    latest: { title: 'Latest release', detail: '0.8.0-alpha · Installed', buttons: ['Repair', 'Uninstall'] },
    rows: [
      { title: '0.8.0-alpha', detail: 'Installed through Latest release', buttons: ['Keep version'] },
      { title: '0.5.0-alpha', detail: path('0.5.0-alpha'), buttons: ['Repair', 'Uninstall'] },
    ],
  },
  {
    why: 'offline with builds installed',
    releases: offline,
    installed: [latest('0.7.3-alpha'), entry('0.5.0-alpha')],
    latest: { title: 'Latest release', detail: '0.7.3-alpha · Installed', buttons: ['Play', 'Repair', 'Uninstall'] },
    rows: [{ title: '0.5.0-alpha', detail: path('0.5.0-alpha'), buttons: ['Play', 'Repair', 'Uninstall'] }],
  },
  {
    why: 'offline with nothing installed',
    releases: offline,
    installed: [],
    latest: { title: 'Latest release', detail: 'Release catalog unavailable', buttons: ['[Update]'] },
    rows: [],
    empty: 'No version history is available right now.',
  },
  {
    why: 'while the game runs nothing can be started',
    running: true,
    installed: [latest('0.8.0-alpha'), entry('0.5.0-alpha', { download_id: 'id-0.5.0-alpha' })],
    latest: { title: 'Latest release', detail: '0.8.0-alpha · Installed', buttons: ['[Play]', '[Repair]', '[Uninstall]'] },
    rows: [
      { title: '0.8.0-alpha', detail: 'Installed through Latest release', buttons: ['[Keep version]'] },
      { title: '0.5.0-alpha', detail: path('0.5.0-alpha'), buttons: ['[Play]', '[Repair]', '[Uninstall]'] },
    ],
  },
];

test('rows and buttons follow the library and the release list', async () => {
  for (const c of libraries) {
    const { page, close } = await openPage({
      answers: {
        launcher_status: { ok: status({ installed_versions: c.installed, running: Boolean(c.running) }) },
        list_downloads: c.releases ?? { ok: newest },
      },
    });
    await page.getByRole('tab', { name: 'Installations' }).click();
    const shown = await installationRows(page);
    assert.deepEqual(shown.latest, c.latest, c.why);
    assert.deepEqual(shown.rows, c.rows, c.why);
    assert.equal(shown.empty, c.empty ?? null, c.why);
    await close();
  }
});

test('the filter matches versions and "Local build" without regard to case or surrounding spaces', async () => {
  const { page, close } = await openPage({
    answers: {
      launcher_status: { ok: status({ installed_versions: [latest('0.8.0-alpha'), entry('0.5.0-alpha'), entry(null)] }) },
      list_downloads: { ok: [download('0.8.0-alpha'), download('0.7.3-alpha')] },
    },
  });
  await page.getByRole('tab', { name: 'Installations' }).click();
  const cases = [
    ['', ['0.8.0-alpha', '0.7.3-alpha', '0.5.0-alpha', 'Local build'], null],
    ['  0.7 ', ['0.7.3-alpha'], null],
    ['ALPHA', ['0.8.0-alpha', '0.7.3-alpha', '0.5.0-alpha'], null],
    ['local', ['Local build'], null],
    ['9.9', [], 'No versions match your search.'],
  ];
  for (const [filter, titles, empty] of cases) {
    await page.getByRole('searchbox', { name: 'Filter versions' }).fill(filter);
    const shown = await installationRows(page);
    assert.deepEqual(shown.rows.map((row) => row.title), titles, `filter "${filter}"`);
    assert.equal(shown.empty, empty, `filter "${filter}"`);
    assert.equal(shown.latest.title, 'Latest release', 'the Latest row is never filtered');
  }
  await close();
});

test('a row keeps its full detail as a tooltip', async () => {
  const long = `/home/ada/${'very-long-folder-name/'.repeat(12)}0.5.0-alpha`;
  const { page, close } = await openPage({
    width: 990,
    answers: { launcher_status: { ok: status({ installed_versions: [entry('0.5.0-alpha', { path: long })] }) } },
  });
  await page.getByRole('tab', { name: 'Installations' }).click();
  const detail = page.locator('#version-rows .row-detail').first();
  assert.equal(await detail.getAttribute('title'), long);
  assert.ok(await detail.evaluate((node) => node.scrollWidth > node.clientWidth), 'the detail is cut to one line');
  await close();
});
