// The plan commands. A plan is a sample batch's study; its tasks follow from its exam
// type, validity and start date (see tasks.js).
import { invoke } from '../bridge.js'

/**
 * A plan as the store keeps it.
 * @typedef {object} Plan
 * @property {number} id
 * @property {string} sample_name
 * @property {string} sample_type        "物料" or "产品"
 * @property {string} exam_type          "加速" or "长期"
 * @property {string} exam_condition
 * @property {number} valid_months
 * @property {string} batch_no
 * @property {string} standard_code
 * @property {string} start_date         "YYYY-MM-DD"
 * @property {string} storage_device
 * @property {string} storage_location
 * @property {number} quantity
 * @property {string} status             "active", "disabled" or "closed"
 * @property {string} created_at         "YYYY-MM-DD HH:MM:SS", local time
 */

/**
 * What a new plan is made from: a plan's eleven fields from sample_name to quantity, in
 * that order (the page sends them so).
 * @typedef {Omit<Plan, 'id' | 'status' | 'created_at'>} PlanInput
 */

/**
 * The eleven fields of a PlanInput, in the order the page sends them (after the id in a
 * PlanUpdate). The native side's list of a plan's input fields is the same.
 * @type {readonly string[]}
 */
export const PLAN_INPUT_FIELDS = Object.freeze([
  'sample_name',
  'sample_type',
  'exam_type',
  'exam_condition',
  'valid_months',
  'batch_no',
  'standard_code',
  'start_date',
  'storage_device',
  'storage_location',
  'quantity',
])

/**
 * A changed plan: its id and the eleven fields.
 * @typedef {{ id: number } & PlanInput} PlanUpdate
 */

/** Every plan, newest first. @returns {Promise<Plan[]>} */
export const getPlans = () => invoke('get_plans')

/** @param {number} planId @returns {Promise<Plan>} */
export const getPlan = (planId) => invoke('get_plan', { planId })

/** Makes the plan and its tasks. @param {PlanInput} input @returns {Promise<Plan>} */
export const createPlan = (input) => invoke('create_plan', { input })

/** @param {PlanUpdate} input @returns {Promise<Plan>} */
export const updatePlan = (input) => invoke('update_plan', { input })

/** @param {number} planId @returns {Promise<null>} */
export const deletePlan = (planId) => invoke('delete_plan', { planId })

/** @param {number} planId @returns {Promise<null>} */
export const closePlan = (planId) => invoke('close_plan', { planId })

/** @param {number} planId @returns {Promise<null>} */
export const disablePlan = (planId) => invoke('disable_plan', { planId })

/** @param {number} planId @returns {Promise<null>} */
export const enablePlan = (planId) => invoke('enable_plan', { planId })
