import { readFileSync } from 'node:fs'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The program's version is written once, as the CMake project version; the page (and its
// tests, which run with this configuration) read it from there as __NORVIKA_VERSION__.
function programVersion() {
  const cmake = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8')
  const found = /^project\(\s*Norvika\s+VERSION\s+(\d+\.\d+\.\d+)\b/m.exec(cmake)
  if (!found) throw new Error('no "project(Norvika VERSION x.y.z" line in CMakeLists.txt')
  return found[1]
}

// lodash-es (inside Element Plus) looks for Node's `exports` and `module` in three files.
// Those free names make the minifier wrap the whole page script in a CommonJS shell, one
// large function that the web view must parse twice before anything runs. In the web view
// both names are absent, so the lookups are replaced by their answer there: false.
const lodashWithoutNodeLookups = {
  name: 'lodash-without-node-lookups',
  transform(code, id) {
    if (!/[\\/]lodash-es[\\/]/.test(id) || !code.includes('var freeExports =')) return null
    return code
      .replace(/^var freeExports = .*;$/m, 'var freeExports = false;')
      .replace(/^var freeModule = .*;$/m, 'var freeModule = false;')
  },
}

export default defineConfig({
  plugins: [vue(), lodashWithoutNodeLookups],
  define: { __NORVIKA_VERSION__: JSON.stringify(programVersion()) },
  base: '/',
  // Non-ASCII text (the Chinese texts) written as \u escapes: an all-ASCII script is read
  // by the web view as one-byte text, which it decodes and parses faster.
  esbuild: { charset: 'ascii' },
  build: {
    // The web view of Qt 6.4 is Chromium 102.
    target: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.js'],
    // Mounting Element Plus tables and dialogs takes seconds on a small, busy machine.
    testTimeout: 30000,
  },
})
