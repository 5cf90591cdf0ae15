// How the page tests start Debian's Chromium, for one test file or for all of them at once.
export const launchOptions = {
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
};

// Set by run-shared.mjs: the address of the one Chromium that every test file connects to.
export const sharedBrowserVariable = 'ELVARANE_PAGE_TESTS_BROWSER';
