// The named deck colour themes: two palettes each, slide i takes palette i mod 2. The slide file
// uses the six-digit colours; the player uses its gradient and soft colour with the same accent
// and text colours.

/** @typedef {{ background: string, accent: string, text: string, soft: string }} Palette */
/** @typedef {{ file: Palette, player: Palette }} ThemePalette */

const palette = (file, background, soft) => {
  const [bg, accent, text, fileSoft] = file.split(',');
  const css = (hex) => (hex === 'FFFFFF' ? '#fff' : `#${hex.toLowerCase()}`);
  return Object.freeze({
    file: Object.freeze({ background: bg, accent, text, soft: fileSoft }),
    player: Object.freeze({ background, accent: css(accent), text: css(text), soft })
  });
};

/** @type {Readonly<Record<string, ReadonlyArray<ThemePalette>>>} */
export const DECK_THEMES = Object.freeze({
  ocean: Object.freeze([
    palette('062845,C9A227,FFFFFF,0B3D6E', 'linear-gradient(145deg,#062845,#0b3d6e 50%,#1a6aad)', 'rgba(255,255,255,.14)'),
    palette('0A3A5C,7DD3FC,FFFFFF,146794', 'linear-gradient(145deg,#0a3a5c,#146794)', 'rgba(255,255,255,.12)')
  ]),
  mint: Object.freeze([
    palette('0F3D2E,B8F2D0,FFFFFF,1B6B4A', 'linear-gradient(145deg,#0f3d2e,#1b6b4a 55%,#34a57a)', 'rgba(255,255,255,.14)'),
    palette('ECFDF5,047857,064E3B,D1FAE5', 'linear-gradient(160deg,#ecfdf5,#d1fae5)', 'rgba(4,120,87,.1)')
  ]),
  sunset: Object.freeze([
    palette('4A1942,FFD166,FFFFFF,9B2226', 'linear-gradient(145deg,#4a1942,#9b2226 50%,#ee9b00)', 'rgba(255,255,255,.14)'),
    palette('7F1D1D,FDE68A,FFFFFF,C2410C', 'linear-gradient(145deg,#7f1d1d,#c2410c 55%,#f59e0b)', 'rgba(255,255,255,.12)')
  ]),
  coral: Object.freeze([
    palette('7C2D12,FFEDD5,FFFFFF,EA580C', 'linear-gradient(145deg,#7c2d12,#ea580c 55%,#fb923c)', 'rgba(255,255,255,.14)'),
    palette('FFF7ED,C2410C,7C2D12,FFEDD5', 'linear-gradient(160deg,#fff7ed,#ffedd5)', 'rgba(194,65,12,.1)')
  ]),
  royal: Object.freeze([
    palette('1E1B4B,FDE047,FFFFFF,4338CA', 'linear-gradient(145deg,#1e1b4b,#4338ca 50%,#7c3aed)', 'rgba(255,255,255,.14)'),
    palette('312E81,C4B5FD,FFFFFF,6366F1', 'linear-gradient(145deg,#312e81,#6366f1)', 'rgba(255,255,255,.12)')
  ]),
  mono: Object.freeze([
    palette('111827,E5E7EB,F9FAFB,1F2937', 'linear-gradient(160deg,#111827,#1f2937)', 'rgba(255,255,255,.1)'),
    palette('F9FAFB,111827,111827,E5E7EB', 'linear-gradient(160deg,#f9fafb,#e5e7eb)', 'rgba(17,24,39,.08)')
  ]),
  paper: Object.freeze([
    palette('FFFBEB,92400E,451A03,FEF3C7', 'linear-gradient(160deg,#fffbeb,#fef3c7)', 'rgba(146,64,14,.1)'),
    palette('FAFAF9,44403C,1C1917,F5F5F4', 'linear-gradient(160deg,#fafaf9,#f5f5f4)', 'rgba(68,64,60,.08)')
  ]),
  aurora: Object.freeze([
    palette('0F172A,5EEAD4,FFFFFF,134E4A', 'linear-gradient(135deg,#0f172a,#134e4a 40%,#7c3aed)', 'rgba(255,255,255,.14)'),
    palette('164E63,F0ABFC,FFFFFF,0EA5E9', 'linear-gradient(145deg,#164e63,#0ea5e9 60%,#a855f7)', 'rgba(255,255,255,.12)')
  ]),
  navy: Object.freeze([
    palette('0A2540,D4A017,FFFFFF,123A5C', 'linear-gradient(145deg,#0a2540,#123a5c)', 'rgba(255,255,255,.12)'),
    palette('F4F7FB,0A2540,0A2540,E2EAF2', 'linear-gradient(160deg,#f4f7fb,#e2eaf2)', 'rgba(10,37,64,.08)')
  ]),
  garuda: Object.freeze([
    palette('6B1D1D,F0C14A,FFFFFF,8B2E2E', 'linear-gradient(145deg,#6b1d1d,#8b2e2e)', 'rgba(255,255,255,.12)'),
    palette('FFF8E7,6B1D1D,3B1515,F5E6C8', 'linear-gradient(160deg,#fff8e7,#f5e6c8)', 'rgba(107,29,29,.08)')
  ]),
  sawah: Object.freeze([
    palette('1F4D2E,E8D48B,FFFFFF,2F6B40', 'linear-gradient(145deg,#1f4d2e,#2f6b40)', 'rgba(255,255,255,.12)'),
    palette('F7FBF4,1F4D2E,143320,E3EEDC', 'linear-gradient(160deg,#f7fbf4,#e3eedc)', 'rgba(31,77,46,.08)')
  ]),
  batik: Object.freeze([
    palette('3D2C29,C9A66B,FFFFFF,5A433E', 'linear-gradient(145deg,#3d2c29,#5a433e)', 'rgba(255,255,255,.12)'),
    palette('FAF6F1,3D2C29,2A1E1C,EDE4DA', 'linear-gradient(160deg,#faf6f1,#ede4da)', 'rgba(61,44,41,.08)')
  ]),
  stone: Object.freeze([
    palette('3F4A56,C5CED6,FFFFFF,556270', 'linear-gradient(145deg,#3f4a56,#556270)', 'rgba(255,255,255,.12)'),
    palette('F5F6F8,3F4A56,1F2933,E4E7EB', 'linear-gradient(160deg,#f5f6f8,#e4e7eb)', 'rgba(63,74,86,.08)')
  ]),
  ivory: Object.freeze([
    palette('FFFEFB,0B3D6E,1A2330,F0EDE4', 'linear-gradient(160deg,#fffefb,#f0ede4)', 'rgba(11,61,110,.08)'),
    palette('0B3D6E,E8D48B,FFFFFF,14527A', 'linear-gradient(145deg,#0b3d6e,#14527a)', 'rgba(255,255,255,.12)')
  ]),
  maroon: Object.freeze([
    palette('5C1A2A,F2D6A2,FFFFFF,7A2A3C', 'linear-gradient(145deg,#5c1a2a,#7a2a3c)', 'rgba(255,255,255,.12)'),
    palette('FFF9F5,5C1A2A,2E0D15,F0E2D8', 'linear-gradient(160deg,#fff9f5,#f0e2d8)', 'rgba(92,26,42,.08)')
  ]),
  teal: Object.freeze([
    palette('0F4C5C,E0B15A,FFFFFF,1A6678', 'linear-gradient(145deg,#0f4c5c,#1a6678)', 'rgba(255,255,255,.12)'),
    palette('F3FAFB,0F4C5C,0A303A,D8EBEE', 'linear-gradient(160deg,#f3fafb,#d8ebee)', 'rgba(15,76,92,.08)')
  ])
});

/** Slide-file palettes of a deck without a (known) theme. */
export const DEFAULT_FILE_PALETTES = Object.freeze([
  Object.freeze({ background: '062845', accent: 'C9A227', text: 'FFFFFF', soft: '0B3D6E' }),
  Object.freeze({ background: '102A43', accent: 'F0B429', text: 'FFFFFF', soft: '243B53' })
]);

/** Player palettes of a deck without a (known) theme: slide i takes palette i mod 4. */
export const DEFAULT_PLAYER_PALETTES = Object.freeze([
  Object.freeze({ background: 'linear-gradient(145deg,#062845,#0b3d6e 50%,#1a6aad)', accent: '#c9a227', text: '#fff', soft: 'rgba(255,255,255,.14)' }),
  Object.freeze({ background: 'linear-gradient(145deg,#102a43,#243b53 45%,#486581)', accent: '#f0b429', text: '#fff', soft: 'rgba(255,255,255,.12)' }),
  Object.freeze({ background: 'linear-gradient(160deg,#f7fafc,#e8f1fa)', accent: '#0b3d6e', text: '#12263a', soft: 'rgba(11,61,110,.08)' }),
  Object.freeze({ background: 'linear-gradient(145deg,#1b4332,#2d6a4f 55%,#40916c)', accent: '#d8f3dc', text: '#fff', soft: 'rgba(255,255,255,.14)' })
]);

const known = (theme) => (theme && Object.prototype.hasOwnProperty.call(DECK_THEMES, theme) ? DECK_THEMES[theme] : null);

/** @returns {Palette} the slide-file colours of slide i */
export function filePalette(theme, i) {
  const palettes = known(theme);
  return palettes ? palettes[i % 2].file : DEFAULT_FILE_PALETTES[i % 2];
}

/** @returns {Palette} the player colours of slide i */
export function playerPalette(theme, i) {
  const palettes = known(theme);
  return palettes ? palettes[i % 2].player : DEFAULT_PLAYER_PALETTES[i % 4];
}

/** WCAG relative luminance of a colour written as three or six hex digits, with or without "#". */
export function relativeLuminance(colour) {
  let hex = String(colour ?? '').replace(/^#/, '');
  if (hex.length === 3) hex = hex.replace(/./g, (c) => c + c);
  const [r, g, b] = [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16) / 255).map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** WCAG contrast ratio of two colours (1 to 21). */
export function contrastRatio(a, b) {
  const [light, dark] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

/**
 * The text colour for labels on the accent (table header cells): the deck's dark ink or white,
 * whichever reads better, since accents run from pale gold to near black.
 * @param {string} accent
 * @param {string} [dark] the dark ink in the same notation as the accent
 * @param {string} [light]
 */
export function onAccent(accent, dark = '#122', light = '#fff') {
  return contrastRatio(accent, dark) >= contrastRatio(accent, light) ? dark : light;
}
