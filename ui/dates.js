// Date formats by style. Safari 14.0 ignores `dateStyle` and `timeStyle` (they came in 14.1) and
// would print a bare numeric date: there the parts the styles stand for are asked for by name.
const styled = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium' }).resolvedOptions().dateStyle === 'medium';

export function dateTimeFormat({ dateStyle, timeStyle, ...rest }) {
  if (styled) return new Intl.DateTimeFormat(undefined, { dateStyle, timeStyle, ...rest });
  const parts = dateStyle === 'medium' ? { year: 'numeric', month: 'short', day: 'numeric' } : { year: '2-digit', month: 'numeric', day: 'numeric' };
  if (timeStyle) Object.assign(parts, { hour: 'numeric', minute: '2-digit' });
  return new Intl.DateTimeFormat(undefined, { ...parts, ...rest });
}
