import { describe, expect, test } from 'vitest'
import { isVNode } from 'vue'
import { CUT_LENGTH, cutCell, cutText } from '../src/utils/cutText.js'

describe('cutText', () => {
  const long = '长'.repeat(CUT_LENGTH)
  test.each([
    ['a short text stays whole', '阿莫西林', '阿莫西林'],
    ['a text of exactly the length stays whole', long, long],
    ['a longer one is cut with an ellipsis', `${long}尾`, `${long}…`],
    ['megabytes are cut alike', 'x'.repeat(4 * 1024 * 1024), `${'x'.repeat(CUT_LENGTH)}…`],
    ['a character outside the BMP is not split', `${'a'.repeat(CUT_LENGTH - 1)}😀b`, `${'a'.repeat(CUT_LENGTH - 1)}…`],
    ['no text is left alone', null, null],
  ])('%s', (_, text, shown) => {
    expect(cutText(text)).toBe(shown)
  })

  test('a table cell shows a short text as it is and a cut one on one line with its tooltip', () => {
    expect(cutCell({}, {}, '批号-1')).toBe('批号-1')
    const cell = cutCell({}, {}, 'y'.repeat(CUT_LENGTH * 10))
    expect(isVNode(cell)).toBe(true)
    expect(cell.props).toEqual({ class: 'cut-text', title: `${'y'.repeat(CUT_LENGTH)}…` })
    expect(cell.children).toBe(`${'y'.repeat(CUT_LENGTH)}…`)
  })
})
