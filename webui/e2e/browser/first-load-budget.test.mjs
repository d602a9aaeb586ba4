// The JavaScript of a first page load stays within its budget: heavy libraries load on first use.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { describeFirstLoad, FIRST_LOAD_BUDGET_BYTES, firstLoadSizes } from '../../scripts/first-load.mjs';

describe('first page load', () => {
  it('fetches less than the budget of gzip JavaScript on every route', () => {
    const sizes = firstLoadSizes();
    console.log(describeFirstLoad(sizes));
    assert.ok(sizes.routes.length >= 3, 'routes found in the build');
    for (const route of sizes.routes) {
      assert.ok(route.gzip < FIRST_LOAD_BUDGET_BYTES, `${route.route}: ${route.gzip} bytes gzip`);
    }
  });
});
