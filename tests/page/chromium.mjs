// How the page tests start Debian's Chromium, for one test file or for all of them at once.
// Chromium's headless shell, as Playwright itself uses for headless runs: the same engine without
// the browser's hidden windows. The full browser in headless mode opened its own interface with
// every context and kept a core busy with every page left open: the page tests took more than
// twice the CPU.
export const launchOptions = {
  executablePath: '/usr/bin/chromium-headless-shell',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
};

// Set by run-shared.mjs: the address of the one Chromium that every test file connects to.
export const sharedBrowserVariable = 'ELVARANE_PAGE_TESTS_BROWSER';
