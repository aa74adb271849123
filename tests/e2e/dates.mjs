// Calendar dates for seeding and checking the store, as the program writes them.

// The calendar date in time zone `timeZone` at the instant `at`, as "YYYY-MM-DD". Built
// from the date's parts: what a locale's whole formatted date looks like depends on the
// ICU the Node build carries (with some, 'en-CA' gives "12/18/2026").
export function dateIn(timeZone, at = new Date()) {
  const parts = new Intl.DateTimeFormat('en-US-u-ca-gregory-nu-latn', {
    timeZone,
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
  }).formatToParts(at)
  const part = (type) => Number(parts.find((p) => p.type === type).value)
  const pad = (n, width) => String(n).padStart(width, '0')
  return `${pad(part('year'), 4)}-${pad(part('month'), 2)}-${pad(part('day'), 2)}`
}
