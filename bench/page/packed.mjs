// A long list from the command to the page's array of objects, in each form the program
// can answer it: compressed JSON, the packed form as it is, and the packed form with plain
// columns only, with runs besides them, and with sequences besides them. Measured on
// `norvika_forms`, the program built from its own libraries with a command route that also
// takes "<command>@<form>" (bench/page/forms_program.cpp; the program as shipped does not),
// the forms other than the program's own being its packed answer written again
// (packed_forms.h):
//   - in the page: the whole call through the bridge (the native answer and its
//     compression, the transfer over the web channel, inflating and decoding), one call at
//     a time after 200 ms of quiet, the forms taking turns within each round;
//   - on the native side (answer_forms, the same store, its own process): writing the
//     answer and compressing it, the same way;
//   - the page's own work alone: the compressed answer the channel carries, taken in the
//     page from base64 to the array of objects by the bridge's own code (its source put
//     into the page anew), three times as many rounds, the forms taking turns;
//   - the sizes: the answer's bytes and the characters the channel carries.
// The store is the benchmarks' fixture (bench/store/fixture.h). Every form must give the
// page the same objects; the script checks that before it measures.
//
// Run from tests/e2e with a benchmark build (scripts/bench.sh runs it); norvika_forms and
// answer_forms are taken from the build that holds NORVIKA_EXE:
//   cd tests/e2e && NORVIKA_EXE=../../build-bench/src/app/norvika node ../../bench/page/packed.mjs
// Options: --plans=10000 --rounds=31 --command=get_all_tasks.
import { spawnSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { startApp } from '../../tests/e2e/harness.mjs'

const args = Object.fromEntries(
  process.argv.slice(2).map((a) => {
    const [k, v] = a.replace(/^--/, '').split('=')
    return [k, v ?? 'true']
  }),
)
const PLANS = Number(args.plans ?? 10000)
const ROUNDS = Number(args.rounds ?? 31)
const COMMAND = args.command ?? 'get_all_tasks'
const FORMS = ['json', 'packed', 'plain', 'runs', 'sequences']

const here = dirname(fileURLToPath(import.meta.url))
const program = resolve(process.env.NORVIKA_EXE ?? '../../build-bench/src/app/norvika')
const built = (name) => join(dirname(program), '../../bench/page', name)
const exe = resolve(process.env.NORVIKA_FORMS_EXE ?? built('norvika_forms'))
const tool = resolve(process.env.NORVIKA_ANSWER_FORMS ?? [built('answer_forms')].find(existsSync) ?? 'answer_forms')

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}
// The middle half: the first and third quartiles.
const quartiles = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  const at = (q) => s[Math.min(s.length - 1, Math.max(0, Math.round(q * (s.length - 1))))]
  return [at(0.25), at(0.75)]
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

function run(argv) {
  const r = spawnSync(tool, argv, { encoding: 'utf8', maxBuffer: 1 << 26 })
  if (r.status !== 0) throw new Error(`answer_forms ${argv.join(' ')}: ${r.stderr || r.error}`)
  return r.stdout
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'norvika-packed-'))
  try {
    const store = join(dir, 'qlx.db')
    process.stdout.write(`store of ${PLANS} plans ...\n`)
    run(['store', String(PLANS), store])
    const native = JSON.parse(run(['time', dir, COMMAND, String(ROUNDS)]))
    const sent = JSON.parse(run(['sent', dir, COMMAND]))
    const bridgeSource = readFileSync(join(here, '../../ui/src/bridge.js'), 'utf8').replace(/^export /gm, '')

    const app = await startApp({ exe, setupDb: (dbPath) => copyFileSync(store, dbPath) })
    const page = {}
    const decode = {}
    let rows = 0
    try {
      await app.page.waitForSelector('.planlist', { timeout: 120000 })
      await sleep(1000)
      // Every form gives the same objects, keys in order.
      const same = await app.page.evaluate(
        async (command, forms) => {
          const texts = []
          for (const form of forms) texts.push(JSON.stringify(await window.__norvikaBridge.invoke(`${command}@${form}`)))
          return { same: texts.map((t) => t === texts[0]), rows: JSON.parse(texts[0]).length }
        },
        COMMAND,
        FORMS,
      )
      if (!same.same.every(Boolean)) throw new Error(`the forms do not give the same objects: ${FORMS.join(' ')} ${same.same.join(' ')}`)
      rows = same.rows
      for (const form of FORMS) page[form] = []
      for (let r = 0; r < ROUNDS; r++) {
        for (let k = 0; k < FORMS.length; k++) {
          const form = FORMS[(k + r) % FORMS.length]
          await sleep(200)
          page[form].push(
            await app.page.evaluate(async (name) => {
              const t0 = performance.now()
              await window.__norvikaBridge.invoke(name)
              return performance.now() - t0
            }, `${COMMAND}@${form}`),
          )
        }
      }
      await app.page.evaluate(
        (source, texts) => {
          window.__answerForms = { expand: new Function(`${source}\nreturn expand`)(), texts }
        },
        bridgeSource,
        sent,
      )
      for (const form of FORMS) decode[form] = []
      for (let r = 0; r < 3 * ROUNDS; r++) {
        for (let k = 0; k < FORMS.length; k++) {
          const form = FORMS[(k + r) % FORMS.length]
          await sleep(50)
          decode[form].push(
            await app.page.evaluate(async (form) => {
              const { expand, texts } = window.__answerForms
              const t0 = performance.now()
              await expand(texts[form], form === 'json' ? 'json' : 'packed')
              return performance.now() - t0
            }, form),
          )
        }
      }
    } finally {
      await app.stop()
    }

    const f = (x) => x.toFixed(1).padStart(7)
    const mb = (n) => (n / 2 ** 20).toFixed(2).padStart(6)
    // Each form against the program's own in the same round (the two a few calls apart):
    // the median of those ratios, which drifts of the machine's load move less.
    const paired = (times, form) => times[form].map((t, r) => t / times.packed[r])
    const spread = (xs, g) => {
      const [q1, q3] = quartiles(xs)
      return `${g(median(xs))} [${g(q1)}, ${g(q3)}]`
    }
    const ratio = (x) => x.toFixed(2)
    console.log(`${COMMAND}: ${rows} rows; ${ROUNDS} rounds of whole calls, ${3 * ROUNDS} of the page's work alone`)
    console.log('sizes in MiB, times in ms; median [first quartile, third quartile]; against packed: round by round')
    console.log(
      `${'form'.padEnd(10)} ${'bytes'.padStart(6)} ${'sent'.padStart(6)} | ${'write'.padStart(7)} ${'compress'.padStart(8)} | ` +
        `${'whole call'.padStart(27)} ${'against packed'.padStart(18)} | ${'page: inflate, decode'.padStart(27)} ${'against packed'.padStart(18)}`,
    )
    for (const form of FORMS) {
      const n = native[form]
      console.log(
        `${form.padEnd(10)} ${mb(n.bytes)} ${mb(n.sent)} | ${f(median(n.encode))} ${f(median(n.compress)).padStart(8)} | ` +
          `${spread(page[form], f)} ${spread(paired(page, form), ratio).padStart(18)} | ` +
          `${spread(decode[form], f)} ${spread(paired(decode, form), ratio).padStart(18)}`,
      )
    }
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

main().catch((err) => {
  console.error(err)
  process.exit(2)
})
