// The script of tabscatter's HTML reports. The page's text and tables are written by the tool
// (tools/report/); this script reads the report's data (the JSON in #report-data), draws the
// plots with uPlot, lets the reader pick a node on the grid or from the list and colour the grid,
// and marks <body data-report-ready="yes" data-plots="N"> when it has drawn N plots (the browser
// test waits for that mark). Without scripts the page shows every node and every figure as tables.
(function () {
  "use strict";
  const data = JSON.parse(document.getElementById("report-data").textContent);
  const colours = { source: "#1f77b4", tables: "#2ca02c", library: "#d62728" };
  const palette = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                   "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"];
  let plots = 0;

  function positive(v) { return v != null && v > 0 ? v : null; }
  function exponent(u, values) {
    return values.map(v => v == null ? "" : (+v).toExponential(0).replace("e+", "e"));
  }
  // Two plots to a row, beside the density picture where there is one.
  function plotWidth(figure) {
    const room = figure.parentElement.clientWidth;
    const beside = figure.parentElement.querySelector("figure.density") ? 360 : 0;
    return Math.max(300, Math.min(520, room > 0 ? (room - beside) / 2 - 24 : 480));
  }

  // Vertical error bars of one series, from its low and high values, drawn after the series.
  function errorBars(series, low, high, colour) {
    return {
      hooks: {
        draw: [u => {
          if (!u.series[series].show) return;
          const ctx = u.ctx;
          ctx.save();
          ctx.beginPath();
          ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
          ctx.clip();
          ctx.strokeStyle = colour;
          ctx.lineWidth = Math.max(1, devicePixelRatio);
          const floor = u.scales.y.min;
          for (let i = 0; i < low.length; i++) {
            if (high[i] == null) continue;
            const x = u.valToPos(u.data[0][i], "x", true);
            const y0 = u.valToPos(Math.max(low[i], floor), "y", true);
            const y1 = u.valToPos(high[i], "y", true);
            ctx.beginPath();
            ctx.moveTo(x, y0);
            ctx.lineTo(x, y1);
            ctx.stroke();
          }
          ctx.restore();
        }],
      },
    };
  }

  function drawSlice(figure, slice) {
    const library = slice.library.map(positive);
    const low = [], high = [];
    slice.rays.forEach((n, i) => {
      const v = library[i];
      if (v == null || !(n > 0)) { low.push(null); high.push(null); return; }
      const sigma = v / Math.sqrt(n);  // Poisson: the count's error is its square root
      low.push(v - sigma);
      high.push(v + sigma);
    });
    const options = {
      width: plotWidth(figure),
      height: 300,
      scales: { x: { time: false }, y: { distr: 3, log: 10 } },
      axes: [
        { label: "scatter angle from the straight-through ray, deg" },
        { label: "BSDF (1/sr)", values: exponent, size: 60 },
      ],
      series: [
        { label: "angle", value: (u, v) => v == null ? "-" : v.toFixed(1) },
        { label: "source", stroke: colours.source, width: 4 },
        { label: "tables", stroke: colours.tables, width: 1.5 },
        { label: "library", stroke: colours.library, paths: () => null,
          points: { show: true, size: 6, fill: colours.library, stroke: colours.library } },
      ],
      plugins: [errorBars(3, low, high, colours.library)],
    };
    new uPlot(options, [slice.angle, slice.source.map(positive), slice.tables.map(positive),
                        library], figure);
    plots++;
  }

  // --- verify: the grid of nodes and the node shown ---
  const grid = document.getElementById("node-grid");
  const choice = document.getElementById("node-choice");
  const quantity = document.getElementById("grid-quantity");
  const byGrid = new Map((data.nodes || []).map(n => [String(n.grid), n]));
  const drawn = new Set();

  function shade(t) {
    t = Math.min(1, Math.max(0, t));
    const mix = (a, b) => Math.round(a + (b - a) * t);
    return "rgb(" + mix(0xf7, 0x08) + "," + mix(0xfb, 0x30) + "," + mix(0xff, 0x6b) + ")";
  }
  // A quantity whose nodes lie close together is shaded from its smallest to its largest value.
  function spread(key) {
    const values = (data.nodes || []).map(n => n[key]).filter(Number.isFinite);
    const low = Math.min(...values), high = Math.max(...values);
    return { low, high, t: v => high > low ? (v - low) / (high - low) : 0.5 };
  }
  const shares = spread("share"), inGrid = spread("in_grid");
  const percent = v => (100 * v).toFixed(1) + "%";
  const quantities = {
    share: { legend: "in-grid share: in grid / hemispherical; palest " + percent(shares.low) +
                     ", darkest " + percent(shares.high),
             t: n => shares.t(n.share), text: n => n.share == null ? "-" : percent(n.share) },
    fidelity: { legend: "fidelity (total variation from the data): darker is further; " +
                        "darkest at twice the tolerance",
                t: n => n.fidelity / (2 * data.tolerance),
                text: n => n.fidelity == null ? "-" : (100 * n.fidelity).toFixed(2) + "%" },
    p: { legend: "chi-square p: darker is nearer the failing p",
         t: n => Math.log10(Math.max(n.p, 1e-300)) / Math.log10(data.alpha),
         text: n => n.p == null ? "-" : n.p.toPrecision(3) },
    in_grid: { legend: "in grid; palest " + inGrid.low.toFixed(4) + ", darkest " +
                       inGrid.high.toFixed(4),
               t: n => inGrid.t(n.in_grid), text: n => n.in_grid.toFixed(4) },
  };
  function colourGrid() {
    const q = quantities[quantity.value];
    document.getElementById("grid-legend").textContent = q.legend;
    for (const cell of grid.querySelectorAll("td[data-grid]")) {
      const n = byGrid.get(cell.dataset.grid);
      const t = q.t(n);
      cell.style.background = Number.isFinite(t) ? shade(t) : "#ffffff";
      cell.style.color = Number.isFinite(t) && t > 0.55 ? "#ffffff" : "#000000";
      cell.querySelector("a").textContent = q.text(n) + (n.ok ? "" : " !");
    }
  }
  function select(id) {
    if (!byGrid.has(id)) return;
    for (const section of document.querySelectorAll("section.node")) {
      section.hidden = section.dataset.grid !== id;
    }
    for (const cell of grid.querySelectorAll("td[data-grid]")) {
      cell.classList.toggle("chosen", cell.dataset.grid === id);
    }
    choice.value = id;
    if (!drawn.has(id)) {
      drawn.add(id);
      const node = byGrid.get(id);
      const section = document.getElementById("node-" + id);
      for (const figure of section.querySelectorAll("figure.plot")) {
        drawSlice(figure, node[figure.dataset.slice]);
      }
    }
  }

  function verifyPage() {
    for (const cell of grid.querySelectorAll("td[data-grid]")) {
      cell.addEventListener("click", event => {
        event.preventDefault();
        select(cell.dataset.grid);
        history.replaceState(null, "", "#node-" + cell.dataset.grid);
      });
    }
    choice.addEventListener("change", () => select(choice.value));
    quantity.addEventListener("change", colourGrid);
    colourGrid();
    const wanted = location.hash.replace("#node-", "");
    const failing = data.nodes.find(n => !n.ok);
    select(byGrid.has(wanted) ? wanted : String((failing || data.nodes[0]).grid));
  }

  // --- fit: the Harvey plot and the residuals ---
  function fitPage() {
    const model = rho => data.A / (data.B + Math.pow(rho, data.g));
    // One x for all: every value with rho > 0, ascending; each incidence's series holds its own
    // values and nulls elsewhere.
    const all = [];
    data.groups.forEach((g, k) => g.rho.forEach((rho, i) => {
      if (rho > 0 && g.bsdf[i] > 0) all.push({ rho, bsdf: g.bsdf[i], k });
    }));
    all.sort((a, b) => a.rho - b.rho);
    const x = all.map(p => p.rho);
    const harvey = [x], residuals = [x];
    const series = [{ label: "rho", value: (u, v) => v == null ? "-" : v.toPrecision(3) }];
    data.groups.forEach((g, k) => {
      harvey.push(all.map(p => p.k === k ? p.bsdf : null));
      residuals.push(all.map(p => p.k === k ? Math.log10(p.bsdf / model(p.rho)) : null));
      const colour = palette[k % palette.length];
      series.push({ label: "theta_i " + g.theta_i, stroke: colour, paths: () => null,
                    points: { show: true, size: 5, fill: colour, stroke: colour } });
    });
    harvey.push(x.map(model));
    residuals.push(x.map(() => 0));
    const figures = document.querySelectorAll("figure.plot");
    const common = (figure, y, yLog) => ({
      width: plotWidth(figure), height: 340,
      scales: { x: { time: false, distr: 3, log: 10 }, y: yLog ? { distr: 3, log: 10 } : {} },
      axes: [{ label: "rho = |beta - beta0|", values: exponent }, y],
    });
    for (const figure of figures) {
      if (figure.dataset.plot === "harvey") {
        const o = common(figure, { label: "BSDF (1/sr)", values: exponent, size: 60 }, true);
        o.series = series.concat([{ label: "ABg fit", stroke: "#000000", width: 1.5 }]);
        new uPlot(o, harvey, figure);
      } else {
        const o = common(figure, { label: "log10(data / fit)", size: 60 }, false);
        o.series = series.concat([{ label: "0", stroke: "#000000", width: 1, dash: [6, 4] }]);
        new uPlot(o, residuals, figure);
      }
      plots++;
    }
  }

  try {
    if (data.kind === "fit") fitPage(); else verifyPage();
    document.body.dataset.plots = String(plots);
    document.body.dataset.reportReady = "yes";
  } catch (error) {
    document.body.dataset.reportReady = "failed";
    console.error("the report's plots failed: " + error);
  }
})();
