import { afterAll, describe, expect, it } from 'vitest'
import { overdueDays } from '../src/components/reminder.js'

const savedTz = process.env.TZ
afterAll(() => {
  process.env.TZ = savedTz
})

// The count follows the user's calendar, not UTC midnight: whole days from the check
// date to the local date.
describe.each([
  ['Asia/Shanghai'], // 8 hours ahead of UTC
  ['America/New_York'], // 5 hours behind in March
  ['UTC'],
])('overdue days in %s', (tz) => {
  it.each([
    // check date, local time of "now", expected
    ['2025-03-10', [2025, 2, 10, 0, 0, 1], 0],
    ['2025-03-10', [2025, 2, 10, 7, 59, 0], 0],
    ['2025-03-10', [2025, 2, 10, 23, 59, 59], 0],
    ['2025-03-10', [2025, 2, 11, 0, 0, 0], 1],
    ['2025-03-09', [2025, 2, 10, 6, 0, 0], 1],
    ['2025-02-28', [2025, 2, 1, 12, 0, 0], 1],
    ['2024-02-28', [2024, 2, 1, 12, 0, 0], 2], // leap year
    ['2024-12-31', [2025, 0, 1, 0, 30, 0], 1],
    ['2024-03-10', [2025, 2, 10, 9, 0, 0], 365],
    ['2025-03-11', [2025, 2, 10, 9, 0, 0], 0], // not yet due: never negative
    ['2025-3-9', [2025, 2, 10, 9, 0, 0], 1], // one-digit month and day
  ])('%s at %j shows %i', (checkDate, parts, expected) => {
    process.env.TZ = tz
    expect(overdueDays(checkDate, new Date(...parts))).toBe(expected)
  })

  it('counts across the spring clock change as whole days', () => {
    process.env.TZ = tz
    expect(overdueDays('2025-03-08', new Date(2025, 2, 10, 0, 30, 0))).toBe(2)
    expect(overdueDays('2025-03-30', new Date(2025, 3, 2, 23, 30, 0))).toBe(3)
  })
})

describe('overdue days of unreadable dates', () => {
  it.each([[''], ['2025/03/10'], ['soon'], [null], [undefined]])('%j shows an empty cell', (checkDate) => {
    expect(overdueDays(checkDate, new Date(2025, 2, 10))).toBe('')
  })
})
