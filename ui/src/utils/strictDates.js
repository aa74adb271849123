// Date strings are read as written or not at all.
//
// dayjs reads a date string leniently: a day or month past its end rolls over, so
// "2024-02-30" reads as 2024-03-01 and "2024-13-45" as 2025-02-14. Element Plus's date
// fields read what the user types that way, and would store a date the user never typed.
// Installed here, a string naming a day that does not exist reads as an invalid date
// instead, which the fields already refuse as they refuse text they cannot read: the field
// keeps its value. The page has one dayjs, so this holds for every string Element Plus
// reads (the values the store sends are real dates and read as before).
import dayjs from 'dayjs'
import customParseFormat from 'dayjs/plugin/customParseFormat.js'

// dayjs's own pattern for a string read without a format: year, month, day, hour, minute,
// second (a part the text leaves out is not named).
const PLAIN = /^(\d{4})[-/]?(\d{1,2})?[-/]?(\d{0,2})[Tt\s]*(\d{1,2})?:?(\d{1,2})?:?(\d{1,2})?[.:]?(\d+)?$/

const numbersIn = (text) => (text.match(/\d+/g) ?? []).map(Number)

// Whether the date `d`, read from `text` (with `format`, if one was given), is another day
// than the text names.
export function rolledOver(text, d, format) {
  if (typeof format === 'string') {
    // Read by the format: the numbers the date gives back in that format are the ones the
    // text holds, in order ("2024-1-5" is 2024-01-05; a shorter text names fewer parts).
    const named = numbersIn(text)
    const read = numbersIn(d.format(format))
    return named.some((n, i) => i < read.length && n !== read[i])
  }
  const parts = /Z$/i.test(text) ? null : PLAIN.exec(text)
  if (parts) {
    const read = [d.year(), d.month() + 1, d.date(), d.hour(), d.minute(), d.second()]
    return parts.slice(1, 7).some((p, i) => p && Number(p) !== read[i])
  }
  // Any other text is read by the engine's Date ("2024.02.30", "Feb 30 2024"), which
  // refuses a month past 12 and a day past 31 but rolls a day 29 to 31 past the end of its
  // month into day 1 to 3 of the next: such a day left the text.
  const named = numbersIn(text)
  const daysBefore = d.date(0).date()
  return !named.includes(d.date()) && named.some((n) => n >= 29 && n - daysBefore === d.date())
}

function strictDates(option, Dayjs) {
  const parse = Dayjs.prototype.parse
  Dayjs.prototype.parse = function (cfg) {
    parse.call(this, cfg)
    if (typeof cfg.date === 'string' && this.isValid() && rolledOver(cfg.date, this, cfg.args?.[1])) {
      this.$d = new Date(NaN)
      this.init()
    }
  }
}

// The format reading is a plugin of its own that replaces dayjs's reading; it goes first so
// that the check sees both (installing a plugin again, as Element Plus does, does nothing).
dayjs.extend(customParseFormat)
dayjs.extend(strictDates)
