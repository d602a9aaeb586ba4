// The self-playing HTML deck: one self-contained page (inline style and script) that works when
// opened from disk, previewed in a sandboxed frame or saved by the HTML export.
import { escapeHtml, htmlPage, looksLikeHtml } from './html.js';
import { markdownToHtml } from './markdown.js';
import { normalizeDeck, parseDeckHeader, splitSlides, parseSlideAnim } from './deck.js';
import { onAccent, playerPalette } from './deckThemes.js';

export const PLAYER_INTERVAL_MS = 3200;

/** Removes badges and labels an earlier tool put on a player page. */
export function stripDeckChrome(html) {
  return String(html ?? '')
    .replace(/<div\b[^>]*\bclass="(?:slide-meta|deck-meta|deck-badge)"[^>]*>[\s\S]*?<\/div>/gi, '')
    .replace(/Remotion-style JS\/CSS/gi, '');
}

/** The layout's decoration element, coloured with the accent where it has colour. */
export function slideDecoration(layout, accent) {
  switch (layout) {
    case 'minimal':
      return '';
    case 'bold':
      return `<div class="slide-accent-top" style="background:${accent}"></div>`;
    case 'card':
      return `<div class="slide-card-frame" style="border-color:${accent}"></div>`;
    case 'split':
      return `<div class="slide-split" style="background:${accent}"></div>`;
    default:
      return `<div class="slide-accent" style="background:${accent}"></div>`;
  }
}

const ENTRANCES = {
  fade: 'opacity:0;transform:translateY(18px) scale(.98)',
  morph: 'opacity:0;transform:translateY(28px) scale(.92);filter:blur(2px)',
  slide: 'opacity:0;transform:translateX(36px)',
  zoom: 'opacity:0;transform:scale(.86)'
};

export const PLAYER_CSS = [
  '*,*::before,*::after{box-sizing:border-box}',
  "html,body{margin:0;height:100%;background:#0b1220;color:#e8eef5;font-family:'Segoe UI',system-ui,sans-serif}",
  '.deck{display:flex;flex-direction:column;height:100%;min-height:100vh;padding:16px;gap:12px}',
  '.deck-head{display:flex;align-items:center;justify-content:space-between}',
  '.deck-title{font:700 13px system-ui,sans-serif;letter-spacing:.1em;text-transform:uppercase;color:#9db0c7}',
  '.stage{position:relative;flex:1;min-height:320px;border-radius:8px;overflow:hidden;background:#1a2330}',
  '.slide{position:absolute;inset:0;padding:36px 40px;overflow:hidden}',
  '.slide[hidden]{display:none}',
  '.slide{font-size:clamp(1rem,1.55vw,1.3rem)}',
  // Auto margins centre a short slide vertically and give way (to the top) when it is full.
  '.slide-body{position:relative;height:100%;overflow:hidden;display:flex;flex-direction:column;align-items:flex-start}',
  '.slide-body>*{max-width:100%}',
  '.slide-body>.md-table-wrap,.slide-body>table{align-self:stretch}',
  '.slide-body>:first-child{margin-top:auto!important}',
  '.slide-body>:last-child{margin-bottom:auto!important}',
  '.layout-bold{padding-top:48px}',
  '.layout-bold h1{font-size:clamp(2rem,4vw,2.8rem);letter-spacing:-.02em}',
  '.layout-minimal{padding:48px 52px}',
  '.layout-minimal h1{font-weight:500}',
  '.layout-card{padding:48px}',
  '.layout-card .slide-body{background:var(--soft);border-radius:16px;padding:22px 24px}',
  '.layout-split{padding:36px 40px 36px 28%}',
  '.slide-accent{position:absolute;left:0;top:0;bottom:0;width:8px}',
  '.slide-accent-top{position:absolute;left:0;right:0;top:0;height:10px}',
  '.slide-card-frame{position:absolute;inset:18px;border:2px solid;border-radius:18px;opacity:.55;pointer-events:none}',
  '.slide-split{position:absolute;left:0;top:0;bottom:0;width:22%}',
  '.slide h1{font-size:clamp(1.7rem,3.4vw,2.4rem);line-height:1.12;margin:0 0 .75rem}',
  ".slide:not(.layout-minimal) h1::after{content:'';display:block;width:72px;height:4px;border-radius:2px;background:var(--accent);margin-top:.55rem}",
  '.slide h2{font-size:1.3rem;margin:0 0 .6rem}',
  '.slide p{line-height:1.55;max-width:46rem;margin:0 0 .7rem}',
  '.slide h1+p{font-size:1.12em;opacity:.88}',
  '.slide ul,.slide ol{margin:0 0 .8rem;padding-left:1.3rem}',
  '.slide li{margin:7px 0;line-height:1.45}',
  '.slide li::marker{color:var(--accent)}',
  '.slide img{display:block;max-width:min(100%,460px);max-height:200px;object-fit:cover;border-radius:14px;border:3px solid var(--soft);box-shadow:0 10px 30px rgba(0,0,0,.25)}',
  '.slide table{width:100%;border-collapse:separate;border-spacing:0;background:var(--soft);border-radius:12px;overflow:hidden;margin:.4rem 0 .8rem}',
  '.slide th,.slide td{padding:10px 12px;border-bottom:1px solid rgba(127,127,127,.18);text-align:left}',
  '.slide th{background:var(--accent);color:#122;font-weight:700}',
  // On a dark accent the header reads in white (see onAccent).
  '.slide[data-on-accent="light"] th{color:#fff}',
  '.slide tbody tr:nth-child(even) td{background:var(--soft)}',
  '.slide code{font-family:ui-monospace,monospace;background:var(--soft);padding:.1em .35em;border-radius:4px}',
  '.slide blockquote{margin:.4rem 0 .8rem;padding:.6rem 1rem;border-left:4px solid var(--accent);background:var(--soft);border-radius:0 10px 10px 0}',
  '.slide .pptx-chart{background:var(--soft);border-radius:14px;padding:14px 18px;margin:.4rem 0 .8rem;width:min(100%,880px)}',
  '.slide .pptx-chart svg{display:block;width:100%;height:auto;max-height:min(50vh,420px)}',
  '.slide .chart-legend{display:flex;flex-wrap:wrap;gap:8px 14px;margin-top:6px;font:600 12px system-ui,sans-serif}',
  '.slide .chart-leg{display:inline-flex;align-items:center;gap:6px}',
  '.slide .chart-leg i{display:inline-block;width:10px;height:10px;border-radius:2px}',
  '.slide.is-active .slide-body>*{animation:ld-in-morph .7s cubic-bezier(.22,1,.36,1) both}',
  ...Object.entries(ENTRANCES).flatMap(([name, from]) => [
    `@keyframes ld-in-${name}{from{${from}}to{opacity:1;transform:none;filter:none}}`,
    `.slide.is-active[data-anim="${name}"] .slide-body>*{animation-name:ld-in-${name}}`
  ]),
  '.slide.is-active .slide-body>*:nth-child(1){animation-delay:.05s}',
  '.slide.is-active .slide-body>*:nth-child(2){animation-delay:.14s}',
  '.slide.is-active .slide-body>*:nth-child(3){animation-delay:.23s}',
  '.slide.is-active .slide-body>*:nth-child(4){animation-delay:.32s}',
  '.slide.is-active .slide-body>*:nth-child(n+5){animation-delay:.4s}',
  '@keyframes ld-grow{from{transform:scaleY(0)}to{transform:scaleY(1)}}',
  '.slide.is-active .chart-anim-grow rect{transform-box:fill-box;transform-origin:bottom;animation:ld-grow .7s cubic-bezier(.22,1,.36,1) both}',
  '.slide.is-active .chart-anim-fade{animation-name:ld-in-fade}',
  '.controls{display:flex;justify-content:center;align-items:center;gap:10px}',
  '.controls button{padding:10px 16px;border:0;border-radius:999px;font:700 13px system-ui,sans-serif;background:#1e3a5f;color:#fff;cursor:pointer}',
  '.controls button:hover{filter:brightness(1.15)}',
  '.controls button.primary{background:#c9a227;color:#1a1405}',
  '.counter{font:700 13px ui-monospace,monospace;color:#9db0c7;min-width:4.5rem;text-align:center}'
].join('\n');

// Runs inside the player page; kept free of anything but the page's own elements.
const PLAYER_SCRIPT = `(function(){
var slides=[].slice.call(document.querySelectorAll('.stage .slide'));
var counter=document.querySelector('[data-act-counter]')||document.querySelector('.counter');
var play=document.querySelector('[data-act="play"]');
var index=0,timer=null,n=slides.length||1;
function show(k){index=((k%n)+n)%n;
slides.forEach(function(s,i){if(i===index){s.hidden=false;s.classList.remove('is-active');void s.offsetWidth;s.classList.add('is-active');
[].forEach.call(s.querySelectorAll('.slide-body>*'),function(c){c.style.animation='none';void c.offsetWidth;c.style.animation='';});}
else{s.hidden=true;s.classList.remove('is-active');}});
if(counter)counter.textContent=(index+1)+' / '+n;}
function stop(){if(timer){clearInterval(timer);timer=null;}if(play)play.textContent='Putar';}
function start(){stop();timer=setInterval(function(){show(index+1);},${PLAYER_INTERVAL_MS});if(play)play.textContent='Jeda';}
document.addEventListener('click',function(e){var b=e.target&&e.target.closest?e.target.closest('[data-act]'):null;if(!b)return;
var a=b.getAttribute('data-act');if(a==='next'){stop();show(index+1);}else if(a==='prev'){stop();show(index-1);}else if(a==='play'){if(timer)stop();else start();}});
document.addEventListener('keydown',function(e){if(e.key==='ArrowRight'||e.key===' '||e.key==='Spacebar'){e.preventDefault();stop();show(index+1);}
else if(e.key==='ArrowLeft'){e.preventDefault();stop();show(index-1);}});
show(0);})();`;

/**
 * Deck text → its header and each slide's animation and body HTML, the directives taken out.
 * @returns {{ header: import('./deck.js').DeckHeader, slides: Array<{ anim: string, body: string }> }}
 */
export function deckSlides(text) {
  const header = parseDeckHeader(normalizeDeck(String(text ?? '')));
  let slides = splitSlides(header.body);
  if (slides.length === 0) slides = [header.body || '# Slide'];
  return {
    header,
    slides: slides.map((slide) => {
      const { anim, rest } = parseSlideAnim(slide);
      return { anim, body: looksLikeHtml(rest) ? rest : markdownToHtml(rest) };
    })
  };
}

/** (title, deck text) → a complete player page. */
export function renderDeckPlayer(title, text) {
  const source = String(text ?? '');
  if (/data-remotion-pptx=/.test(source) && (/<!DOCTYPE/i.test(source) || /<html\b/i.test(source))) return stripDeckChrome(source);
  const { header, slides } = deckSlides(source);
  const theme = header.theme ? escapeHtml(header.theme) : 'default';
  const sections = slides.map(({ anim, body }, i) => {
    const colours = playerPalette(header.theme, i);
    return [
      `<section class="slide layout-${header.layout}" data-i="${i}" data-anim="${anim}" data-theme="${theme}" data-on-accent="${onAccent(colours.accent) === '#fff' ? 'light' : 'dark'}" style="background:${colours.background};color:${colours.text};--accent:${colours.accent};--soft:${colours.soft}" hidden>`,
      slideDecoration(header.layout, colours.accent),
      `<div class="slide-body">${body}</div>`,
      '</section>'
    ]
      .filter((line) => line !== '')
      .join('\n');
  });
  const name = escapeHtml(title || 'Presentasi');
  return htmlPage(name, PLAYER_CSS, [
    `<div class="deck" data-remotion-pptx="1" data-testid="pptx-remotion-deck" data-slide-count="${sections.length}" data-theme="${theme}" data-layout="${header.layout}">`,
    `<div class="deck-head"><div class="deck-title">${name}</div></div>`,
    `<div class="stage" data-testid="pptx-stage">\n${sections.join('\n')}\n</div>`,
    '<div class="controls" role="group" aria-label="Kontrol slide">' +
      '<button type="button" data-act="prev" data-testid="pptx-prev">Sebelumnya</button>' +
      '<button type="button" class="primary" data-act="play" data-testid="pptx-play">Putar</button>' +
      `<span class="counter" data-testid="pptx-counter">1 / ${sections.length}</span>` +
      '<button type="button" data-act="next" data-testid="pptx-next">Berikutnya</button>' +
      '</div>',
    `<script>\n${PLAYER_SCRIPT}\n</script>`,
    '</div>'
  ]);
}
