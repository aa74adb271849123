// The page's virtual tables size themselves to the room they are given, which happy-dom
// (no layout) never reports: in tests the auto-sizer hands them a fixed room instead.
import { h } from 'vue'

export const TABLE_WIDTH = 1200

export const autoResizerStub = {
  name: 'ElAutoResizer',
  setup(_, { slots }) {
    return () => h('div', { class: 'el-auto-resizer' }, slots.default?.({ width: TABLE_WIDTH, height: 600 }))
  },
}

// Body rows of an el-table or of a virtual table (only those in view are rendered), and
// a row's cells.
export const ROWS = '.el-table__body-wrapper tbody tr, .el-table-v2__body .el-table-v2__row'
export const CELLS = 'td, .el-table-v2__row-cell'

