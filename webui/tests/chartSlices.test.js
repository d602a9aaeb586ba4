import { describe, expect, it } from 'vitest';
import { chartConfig, PALETTE } from '$lib/components/chartSpec.js';

describe('chart colours', () => {
  it.each(['pie', 'doughnut', 'PIE'])('gives every slice of a %s its own palette colour', (type) => {
    const labels = ['a', 'b', 'c', 'd', 'e', 'f'];
    const [first, second] = chartConfig({ type, labels, datasets: [{ data: [1, 2, 3, 4, 5, 6] }, { data: [1] }] }).data.datasets;
    const expected = [...PALETTE, PALETTE[0]];
    expect(first.borderColor).toEqual(expected);
    expect(first.backgroundColor).toEqual(expected.map((c) => `${c}99`));
    // A shorter dataset still colours one slice per label, the same as the legend.
    expect(second.backgroundColor).toEqual(first.backgroundColor);
  });

  it.each(['bar', 'line'])('keeps one colour per dataset for a %s chart', (type) => {
    const sets = chartConfig({ type, labels: ['a', 'b'], datasets: [{ data: [1, 2] }, { data: [3, 4] }] }).data.datasets;
    expect(sets.map((s) => [s.borderColor, s.backgroundColor])).toEqual([
      [PALETTE[0], `${PALETTE[0]}99`],
      [PALETTE[1], `${PALETTE[1]}99`]
    ]);
  });
});
