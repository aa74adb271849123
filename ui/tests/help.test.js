import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mountWithApp, settle } from './app-setup.js'
import Help from '../src/views/Help.vue'
import Company from '../src/views/Company.vue'
import { invoke, openUrl } from '../src/bridge.js'

vi.mock('../src/bridge.js', () => ({
  invoke: vi.fn(async () => null),
  listen: vi.fn(async () => () => {}),
  openUrl: vi.fn(async () => {}),
}))

beforeEach(() => invoke.mockClear())
afterEach(() => {
  document.body.innerHTML = ''
})

describe('help page', () => {
  it('shows the guide in seven sections with their bold labels, and sends nothing', async () => {
    const { wrapper } = await mountWithApp(Help, { path: '/help' })
    await settle()
    expect(wrapper.find('.el-card__header').text()).toBe('使用说明')
    expect(wrapper.find('h3').text()).toBe('Norvika系统')
    expect(wrapper.findAll('h4').map((h) => h.text())).toEqual([
      '1. 计划管理',
      '2. 取样管理',
      '3. 报告管理',
      '4. 系统托盘',
      '5. 自动提醒',
      '6. 设置',
      '7. 检查更新',
    ])
    // Each section's list items start with a bold label and a full-width colon.
    const labels = wrapper.findAll('.el-card__body > ul > li').map((li) => {
      expect(li.element.firstElementChild.tagName).toBe('STRONG')
      expect(li.text()).toMatch(/^[^：]+：/)
      return li.find('strong').text()
    })
    expect(labels).toEqual([
      '新建计划', '考察类型', '编辑计划', '废止/启用', '关闭计划', '删除计划', '筛选', '分页',
      '待取样任务', '取样', '取样记录', '筛选',
      '待报告任务', '报告录入', '报告记录', '筛选', '分页',
      '显示窗口', '退出',
      '启动时检查', '每小时整点提醒',
      '开机自启动', '自动提醒',
    ])
    expect(wrapper.findAll('.el-card__body > ul ul > li strong').map((s) => s.text())).toEqual(['加速', '长期'])
    expect(invoke).not.toHaveBeenCalled()
  })
})

describe('maker page', () => {
  it('shows the card with four services and the contact block', async () => {
    const { wrapper } = await mountWithApp(Company, { path: '/company' })
    await settle()
    const services = wrapper.findAll('.service-item')
    expect(services).toHaveLength(4)
    const tagTypes = services.map((s) => {
      const tag = s.find('h3 .el-tag')
      expect(tag.classes()).toContain('el-tag--large')
      expect(s.find('p').text()).not.toBe('')
      return tag.classes().find((c) => /^el-tag--(primary|success|warning|info)$/.test(c))
    })
    expect(tagTypes).toEqual(['el-tag--primary', 'el-tag--success', 'el-tag--warning', 'el-tag--info'])

    const contact = wrapper.find('.contact-info')
    expect(contact.find('h3').text()).toBe('联系方式')
    const lines = contact.findAll('p')
    expect(lines.map((p) => p.text().split('：')[0].trim())).toEqual(['网址', '电话', '手机', '邮箱'])
    lines.forEach((p) => expect(p.element.firstElementChild.classList.contains('el-icon')).toBe(true))

    const web = lines[0].find('a')
    expect(web.attributes('target')).toBe('_blank')
    expect(web.attributes('href')).toMatch(/^https:\/\/[^/]*example\.(com|org)\/?$/)
    expect(web.text()).toBe(web.attributes('href'))
    const mail = lines[3].find('a')
    expect(mail.attributes('target')).toBeUndefined()
    expect(mail.attributes('href')).toBe(`mailto:${mail.text()}`)
    expect(mail.text()).toMatch(/@[^@]*example\.(com|org)$/)
    expect(invoke).not.toHaveBeenCalled()
    expect(openUrl).not.toHaveBeenCalled()
  })
})
