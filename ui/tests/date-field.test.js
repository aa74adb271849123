import { describe, it, expect, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { mount } from '@vue/test-utils'
import ElementPlus from 'element-plus'
import zhCn from 'element-plus/es/locale/lang/zh-cn'
import dayjs from 'dayjs'
import DateField from '../src/components/DateField.vue'

vi.setConfig({ testTimeout: 30000 })

const read = (d) => (d.isValid() ? d.format('YYYY-MM-DD') : 'invalid')

describe('reading a date string', () => {
  // Every way dayjs reads a string: by a format, by its own pattern, by the engine's Date.
  it.each([
    // text, read with "YYYY-MM-DD", read without a format
    ['2024-13-45', 'invalid', 'invalid'],
    ['2023-02-29', 'invalid', 'invalid'],
    ['2024-04-31', 'invalid', 'invalid'],
    ['2024-02-30', 'invalid', 'invalid'],
    ['2024/02/30', 'invalid', 'invalid'],
    ['20240230', 'invalid', 'invalid'],
    ['2024.02.30', 'invalid', 'invalid'],
    ['02/30/2024', 'invalid', 'invalid'],
    ['Feb 31 2024', 'invalid', 'invalid'],
    ['2024-02-29', '2024-02-29', '2024-02-29'],
    ['2024-1-5', 'invalid', '2024-01-05'],
    ['2024/12/31', '2024-12-31', '2024-12-31'],
    ['2024.03.01', '2024-03-01', '2024-03-01'],
    ['Mar 1 2024', 'invalid', '2024-03-01'],
    ['2024-01-15 10:30', '2024-01-15', '2024-01-15'],
  ])('%s', (text, withFormat, without) => {
    // The field's own import installs the reading.
    expect([read(dayjs(text, 'YYYY-MM-DD')), read(dayjs(text))]).toEqual([withFormat, without])
  })

  it('keeps times and months that exist and refuses those that do not', () => {
    expect(read(dayjs('2024-05', 'YYYY-MM'))).toBe('2024-05-01')
    expect(read(dayjs('2024-13', 'YYYY-MM'))).toBe('invalid')
    expect(dayjs('2024-01-15 23:59:59', 'YYYY-MM-DD HH:mm:ss').format('HH:mm:ss')).toBe('23:59:59')
    expect(dayjs('2024-01-15 24:00:00', 'YYYY-MM-DD HH:mm:ss').isValid()).toBe(false)
  })
})

describe('a date field', () => {
  // A form holding the field's value, as the dialogs do.
  function mountField(initial) {
    const value = ref(initial)
    const wrapper = mount(
      defineComponent({
        setup: () => () => h(DateField, { modelValue: value.value, 'onUpdate:modelValue': (v) => (value.value = v) }),
      }),
      { attachTo: document.body, global: { plugins: [[ElementPlus, { locale: zhCn }]] } },
    )
    return { wrapper, value, input: wrapper.find('input') }
  }

  async function typeAndLeave(input, text, how) {
    await input.trigger('focus')
    await input.setValue(text)
    if (how === 'Enter') await input.trigger('keydown', { key: 'Enter', code: 'Enter' })
    // Leaving the field, by Tab or a click elsewhere, ends in its blur.
    await input.trigger('blur')
  }

  it.each([
    ['2024-13-45', 'Enter'],
    ['2023-02-29', 'blur'],
    ['2024-04-31', 'Enter'],
    ['2024-02-30', 'blur'],
    ['not a date', 'Enter'],
  ])('refuses %s (%s) and keeps its value', async (text, how) => {
    for (const initial of ['', '2024-01-15']) {
      const { wrapper, value, input } = mountField(initial)
      await typeAndLeave(input, text, how)
      expect([value.value, input.element.value]).toEqual([initial, initial])
      wrapper.unmount()
    }
  })

  it.each([
    ['2024-02-29', 'Enter', '2024-02-29'],
    ['2023-12-31', 'blur', '2023-12-31'],
    ['2024-3-7', 'Enter', '2024-03-07'],
  ])('takes %s (%s)', async (text, how, stored) => {
    const { wrapper, value, input } = mountField('2024-01-15')
    await typeAndLeave(input, text, how)
    expect([value.value, input.element.value]).toEqual([stored, stored])
    wrapper.unmount()
  })
})
