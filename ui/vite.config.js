import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  base: '/',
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
