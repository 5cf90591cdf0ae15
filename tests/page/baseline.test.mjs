// The page's scripts need nothing later than macOS 11.0's WebKit (Safari 14).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';

const here = fileURLToPath(new URL('.', import.meta.url));
const eslint = new ESLint({ cwd: fileURLToPath(new URL('../../ui/', import.meta.url)), overrideConfigFile: `${here}eslint.config.mjs` });

const problems = (results) => results.flatMap((result) =>
  result.messages.map((m) => `${result.filePath}:${m.line}:${m.column} ${m.message} (${m.ruleId})`));

test('ui/*.js use nothing beyond Safari 14', async () => {
  const results = await eslint.lintFiles(['*.js']);
  assert.ok(results.length >= 3, 'the page scripts were found');
  assert.deepEqual(problems(results), []);
});

test('the check finds what Safari 14 lacks', async () => {
  const cases = [
    ['const last = list.at(-1);', 'Array.at'],
    ['const copy = structuredClone(value);', 'structuredClone'],
    ['const own = Object.hasOwn(value, "a");', 'Object.hasOwn'],
    ['dialog.showModal();', 'showModal'],
    ['const found = list.findLast((x) => x);', 'Array.findLast'],
    ['const ok = /(?<=a)b/.test(text);', 'Lookbehind'],
  ];
  for (const [code, expected] of cases) {
    const [result] = await eslint.lintText(`const list = [], value = {}, dialog = null, text = '';\n${code}\nexport { list };\n`, { filePath: 'probe.js' });
    const found = result.messages.map((m) => m.message).join('\n');
    assert.match(found, new RegExp(expected.replace('.', '\\.')), code);
  }
});
