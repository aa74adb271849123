import { describe, it, expect, vi } from 'vitest'
import { readFileSync } from 'node:fs'

vi.mock('../src/bridge.js', () => ({ invoke: vi.fn() }))
import { PLAN_INPUT_FIELDS } from '../src/api/plans.js'

// The names in one of the native side's field lists: `#define NAME(X) X(Kind, name) ...`,
// continued over lines that end in a backslash.
function nativeFields(header, macro) {
  const text = readFileSync(new URL(header, import.meta.url), 'utf8')
  const start = text.indexOf(`#define ${macro}(X)`)
  if (start < 0) throw new Error(`${macro} is not defined in ${header}`)
  let end = start
  do end = text.indexOf('\n', end + 1)
  while (end > 0 && text[end - 1] === '\\')
  const body = text.slice(start, end).replace(`#define ${macro}(X)`, '')
  return [...body.matchAll(/X\(\s*\w+\s*,\s*(\w+)/g)].map((m) => m[1])
}

describe('the plan input fields', () => {
  it('are the native side\'s, in its order', () => {
    const native = nativeFields('../../src/store/records.h', 'NORVIKA_PLAN_FIELDS')
    expect(native).toHaveLength(11)
    expect(PLAN_INPUT_FIELDS).toEqual(native)
  })
})
