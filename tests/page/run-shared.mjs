// Runs `node --test` with its arguments against one Chromium shared by every test file: starting a
// browser costs more than most files' tests, and each file's pages still get contexts of their own.
// usage: node run-shared.mjs [node --test options]
import { spawn } from 'node:child_process';
import { chromium } from 'playwright-core';
import { launchOptions, sharedBrowserVariable } from './chromium.mjs';

const server = await chromium.launchServer({ ...launchOptions, host: '127.0.0.1' });
const tests = spawn(process.execPath, ['--test', ...process.argv.slice(2)], {
  stdio: 'inherit',
  env: { ...process.env, [sharedBrowserVariable]: server.wsEndpoint() },
});
const status = await new Promise((done) => tests.on('exit', (code, signal) => done(code ?? (signal ? 1 : 0))));
await server.close();
process.exit(status);
