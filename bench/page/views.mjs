// Opening the three working views on large stores: from the click on a header button
// (the route change) until the view's tables show their rows, for the plan view's first
// page, the sampling view and the report view, on a store of 10,000 plans and one of
// 1,000 plans.
//
// Run from tests/e2e with the program built:
//   cd tests/e2e && NORVIKA_EXE=../../build/src/app/norvika node ../../bench/page/views.mjs
// Options: --plans=10000,1000 (stores to build), --rounds=5 (visits per view),
// --what-if-index (adds an index on sampling_records(plan_id) to the stores, which the
// program itself never creates: shows what the due-task query costs the sampling view).
//
// Each store: every plan is long-term over 36 months (8 tasks each: months 3 to 48), its
// start date spread over the last four years; months 3 and 6 are reported, 9 and 12
// sampled, the other four pending (so half the tasks are sampled, a quarter reported,
// and the later months of older plans are due and wait for sampling). Every plan is
// active. The store is written with the sqlite3 command-line tool before the start.

import { execFileSync } from 'node:child_process'
import { startApp } from '../../tests/e2e/harness.mjs'

const args = Object.fromEntries(
  process.argv.slice(2).map((a) => {
    const [k, v] = a.replace(/^--/, '').split('=')
    return [k, v ?? 'true']
  }),
)
const STORES = (args.plans ?? '10000,1000').split(',').map(Number)
const ROUNDS = Number(args.rounds ?? 5)
const WHAT_IF_INDEX = args['what-if-index'] === 'true'
const LIMIT_MS = 1000
const LIMIT_RATIO = 3

export const SCHEMA = `
CREATE TABLE IF NOT EXISTS plans (id INTEGER PRIMARY KEY AUTOINCREMENT, sample_name TEXT NOT NULL, sample_type TEXT NOT NULL, exam_type TEXT NOT NULL, exam_condition TEXT NOT NULL DEFAULT '', valid_months INTEGER NOT NULL, batch_no TEXT NOT NULL, standard_code TEXT NOT NULL, start_date TEXT NOT NULL, storage_device TEXT NOT NULL, storage_location TEXT NOT NULL, quantity INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'active', created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')));
CREATE TABLE IF NOT EXISTS tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, plan_id INTEGER NOT NULL, month_num INTEGER NOT NULL, sample_name TEXT NOT NULL, batch_no TEXT NOT NULL, exam_type TEXT NOT NULL, standard_code TEXT NOT NULL, start_date TEXT NOT NULL, check_date TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending', FOREIGN KEY (plan_id) REFERENCES plans(id));
CREATE TABLE IF NOT EXISTS sampling_records (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER NOT NULL, plan_id INTEGER NOT NULL, sample_name TEXT NOT NULL, batch_no TEXT NOT NULL, month_num INTEGER NOT NULL, quantity INTEGER NOT NULL, remark TEXT DEFAULT '', created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')), FOREIGN KEY (task_id) REFERENCES tasks(id), FOREIGN KEY (plan_id) REFERENCES plans(id));
CREATE TABLE IF NOT EXISTS report_records (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER NOT NULL, plan_id INTEGER NOT NULL, report_date TEXT NOT NULL, result TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')), FOREIGN KEY (task_id) REFERENCES tasks(id), FOREIGN KEY (plan_id) REFERENCES plans(id));
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT OR IGNORE INTO settings (key, value) VALUES ('auto_start', 'true');
INSERT OR IGNORE INTO settings (key, value) VALUES ('auto_remind', 'false');
`

export function storeSql(plans) {
  return `${SCHEMA}
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${plans})
INSERT INTO plans (id, sample_name, sample_type, exam_type, exam_condition, valid_months, batch_no, standard_code,
                   start_date, storage_device, storage_location, quantity)
SELECT i, '样品' || i, CASE i % 2 WHEN 0 THEN '物料' ELSE '产品' END, '长期', '25℃±2℃/60%RH±5%RH', 36,
       'B' || printf('%06d', i), 'STD-' || (i % 97), date('now', 'localtime', '-' || (i * 37 % 1460) || ' days'),
       '稳定性试验箱' || (i % 8 + 1), 'A-' || printf('%02d', i % 40), 20
FROM n;
CREATE TEMP TABLE months (k INTEGER, m INTEGER);
INSERT INTO months VALUES (1, 3), (2, 6), (3, 9), (4, 12), (5, 18), (6, 24), (7, 36), (8, 48);
INSERT INTO tasks (id, plan_id, month_num, sample_name, batch_no, exam_type, standard_code, start_date, check_date, status)
SELECT (p.id - 1) * 8 + mo.k, p.id, mo.m, p.sample_name, p.batch_no, p.exam_type, p.standard_code, p.start_date,
       date(p.start_date, '+' || mo.m || ' months'),
       CASE WHEN mo.k <= 2 THEN 'reported' WHEN mo.k <= 4 THEN 'sampled' ELSE 'pending' END
FROM plans p CROSS JOIN months mo ORDER BY p.id, mo.k;
INSERT INTO sampling_records (task_id, plan_id, sample_name, batch_no, month_num, quantity, remark, created_at)
SELECT id, plan_id, sample_name, batch_no, month_num, 2, '常规取样', check_date || ' 09:30:00'
FROM tasks WHERE status IN ('sampled', 'reported') ORDER BY id;
INSERT INTO report_records (task_id, plan_id, report_date, result, created_at)
SELECT id, plan_id, date(check_date, '+14 days'), CASE WHEN id % 23 = 0 THEN '不合格' ELSE '合格' END,
       date(check_date, '+14 days') || ' 16:00:00'
FROM tasks WHERE status = 'reported' ORDER BY id;
COMMIT;
`
}

export function buildStore(dbPath, plans, { index = false } = {}) {
  const extra = index ? '\nCREATE INDEX what_if_sampling_plan ON sampling_records(plan_id);\n' : ''
  execFileSync('sqlite3', [dbPath], { input: storeSql(plans) + extra })
}

// The views, each with the header button that opens it and what "shows" means: every
// table of the view has its rows in the document (the root class tells the new view
// from the one being left).
const VIEWS = [
  { name: 'plans (first page)', button: '计划', tables: ['.planlist .plan-table'] },
  { name: 'sampling', button: '取样', tables: ['.samplelist .pending-table', '.samplelist .records-table'] },
  { name: 'reports', button: '报告', tables: ['.reportlist .waiting-table', '.reportlist .records-table'] },
]

// In the page: click the header button, then wait (frame by frame) until every table of
// the view has rows, and one frame more for them to be painted.
async function openView(page, view) {
  return page.evaluate(
    async (button, tables) => {
      const btn = [...document.querySelectorAll('.header-right button')].find((b) => b.textContent.trim() === button)
      if (!btn) throw new Error(`no header button ${button}`)
      const shown = () => tables.every((sel) => document.querySelector(`${sel} .el-table__body tbody tr`))
      const t0 = performance.now()
      btn.click()
      await new Promise((resolve, reject) => {
        const give = setTimeout(() => reject(new Error(`${button}: tables not shown after 120 s`)), 120000)
        const tick = () => {
          if (shown()) {
            clearTimeout(give)
            resolve()
          } else requestAnimationFrame(tick)
        }
        tick()
      })
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
      return performance.now() - t0
    },
    view.button,
    view.tables,
  )
}

async function rowsShown(page, view) {
  return page.evaluate(
    (tables) => tables.map((sel) => document.querySelectorAll(`${sel} .el-table__body tbody tr`).length),
    view.tables,
  )
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}

async function measureStore(plans) {
  const app = await startApp({ setupDb: (dbPath) => buildStore(dbPath, plans, { index: WHAT_IF_INDEX }) })
  try {
    const { page } = app
    await page.waitForSelector('.planlist .plan-table .el-table__body tbody tr', { timeout: 120000 })
    const counts = {
      tasks: (await app.query('SELECT COUNT(*) AS n FROM tasks'))[0].n,
      sampling: (await app.query('SELECT COUNT(*) AS n FROM sampling_records'))[0].n,
      reports: (await app.query('SELECT COUNT(*) AS n FROM report_records'))[0].n,
    }
    const times = Object.fromEntries(VIEWS.map((v) => [v.name, []]))
    const rows = {}
    // Start from the plan view: sampling, reports, plans, in turn, ROUNDS times.
    const order = [VIEWS[1], VIEWS[2], VIEWS[0]]
    for (let r = 0; r < ROUNDS; r++) {
      for (const view of order) {
        times[view.name].push(await openView(page, view))
        rows[view.name] = await rowsShown(page, view)
      }
    }
    return { plans, counts, times, rows }
  } finally {
    await app.stop()
  }
}

const fmt = (ms) => `${ms.toFixed(0).padStart(6)} ms`

async function main() {
  const results = []
  for (const plans of STORES) {
    process.stdout.write(`store of ${plans} plans${WHAT_IF_INDEX ? ' (what-if: index on sampling_records(plan_id))' : ''} ...\n`)
    const res = await measureStore(plans)
    results.push(res)
    const { counts } = res
    console.log(`  ${counts.tasks} tasks, ${counts.sampling} sampling records, ${counts.reports} report records`)
    for (const v of VIEWS) {
      const t = res.times[v.name]
      console.log(
        `  ${v.name.padEnd(20)} median ${fmt(median(t))}  min ${fmt(Math.min(...t))}  max ${fmt(Math.max(...t))}` +
          `  rows shown ${res.rows[v.name].join(' + ')}`,
      )
    }
  }
  const big = results.find((r) => r.plans === Math.max(...STORES))
  const small = results.find((r) => r.plans === Math.min(...STORES))
  let ok = true
  if (big) {
    console.log(`\ntargets: at most ${LIMIT_MS} ms with ${big.plans} plans, at most ${LIMIT_RATIO}x the ${small.plans}-plan figure`)
    for (const v of VIEWS) {
      const b = median(big.times[v.name])
      const s = median(small.times[v.name])
      const ratio = b / s
      const pass = b <= LIMIT_MS && (big === small || ratio <= LIMIT_RATIO)
      ok &&= pass
      console.log(`  ${v.name.padEnd(20)} ${fmt(b)}  ${ratio.toFixed(2)}x  ${pass ? 'met' : 'NOT MET'}`)
    }
  }
  process.exitCode = ok ? 0 : 1
}

if (import.meta.url === `file://${process.argv[1]}`) {
  main().catch((err) => {
    console.error(err)
    process.exit(2)
  })
}
