import { createRouter, createWebHistory } from 'vue-router'
import PlanList from './views/PlanList.vue'
import SampleList from './views/SampleList.vue'
import ReportList from './views/ReportList.vue'
import Settings from './views/Settings.vue'
import Help from './views/Help.vue'
import Company from './views/Company.vue'

// Every view is part of the page's one script: no lazy loading, no catch-all route.
export const routes = [
  { path: '/', redirect: '/plans' },
  { path: '/plans', name: 'plans', component: PlanList },
  { path: '/sampling', name: 'sampling', component: SampleList },
  { path: '/reports', name: 'reports', component: ReportList },
  { path: '/settings', name: 'settings', component: Settings },
  { path: '/help', name: 'help', component: Help },
  { path: '/company', name: 'company', component: Company },
]

export function createAppRouter(history = createWebHistory()) {
  return createRouter({ history, routes })
}
