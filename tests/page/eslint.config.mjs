// The page runs on macOS 11.0's WebKit (Safari 14), so nothing in ui/*.js may need a later one.
// eslint-plugin-compat knows globals, constructors and static members (`structuredClone`,
// `Object.hasOwn`, `new ResizeObserver`), but not what a method on a value of unknown type needs:
// `list.at(-1)` passes it. The local rule below closes that gap for calls, by name: a method whose
// every meaning in the browser's compat data arrived after the baseline is reported wherever it is
// called. (Plain properties are left to review: data objects share too many names with the DOM.)
import compat from 'eslint-plugin-compat';
import globals from 'globals';
import { laterMembers } from './compat-members.mjs';

const baseline = 'safari >= 14';

const members = laterMembers(14);

const memberRule = {
  meta: { type: 'problem', schema: [] },
  create(context) {
    const check = (node, name) => {
      const where = members.get(name);
      if (where) context.report({ node, message: `${name} needs ${where}, later than Safari 14` });
    };
    return {
      CallExpression(node) {
        const callee = node.callee.type === 'ChainExpression' ? node.callee.expression : node.callee;
        if (callee.type === 'MemberExpression' && !callee.computed) check(callee.property, callee.property.name);
      },
    };
  },
};

export default [
  {
    files: ['**/*.js'],
    languageOptions: { ecmaVersion: 2021, sourceType: 'module', globals: globals.browser },
    plugins: { compat, baseline: { rules: { members: memberRule } } },
    settings: { browsers: [baseline], lintAllEsApis: true },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'compat/compat': 'error',
      'baseline/members': 'error',
      'no-undef': 'error',
    },
  },
];
