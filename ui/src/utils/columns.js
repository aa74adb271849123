import { cutCell } from './cutText.js'

// The columns the views' tables share, each with its title and width written once. A
// column is { key, title, width } for a fixed width, or { key, title, minWidth } for one
// that takes a share of the room left: VirtualTable's columns, and through `tableColumns`
// the props of el-table's.
const SHARED = {
  sample_name: { title: '样品名称', minWidth: 120 },
  batch_no: { title: '批号', width: 120 },
  exam_type: { title: '考察类型', width: 80 },
  month_num: { title: '月数', width: 60 },
  check_date: { title: '待检测日期', width: 110 },
  standard_code: { title: '标准编码', minWidth: 150 },
  storage_device: { title: '存放设备', minWidth: 120 },
  storage_location: { title: '存放位置', minWidth: 120 },
  actions: { title: '操作', width: 80 },
}

/**
 * A table's columns in order: a key names a shared column; an object is a column of the
 * table's own, or (with a shared key) a shared one with some of its values replaced. An
 * array stands for its items.
 * @param {...(string|object|Array<string|object>)} specs
 */
export function columns(...specs) {
  return specs.flat().map((s) => (typeof s === 'string' ? { key: s, ...SHARED[s] } : { key: s.key, ...SHARED[s.key], ...s }))
}

/**
 * The same as `columns`, as the props of el-table-column: prop, label, width or min-width,
 * and the formatter that shows a long text cut (any other value is shown as it is).
 * @param {...(string|object|Array<string|object>)} specs
 */
export function tableColumns(...specs) {
  return columns(...specs).map(({ key, title, width, minWidth }) =>
    width === undefined
      ? { prop: key, label: title, minWidth, formatter: cutCell }
      : { prop: key, label: title, width, formatter: cutCell },
  )
}
