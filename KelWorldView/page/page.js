// The view page: decodes the recording, builds the scene, plays it over simulated time, and
// offers window.kelView, a read-only hook for tests.
(function () {
  'use strict';

  const SELECTED = 0xffa000;
  const WHITE = new THREE.Color(0xffffff);
  const KIND_COLOURS = {
    box: 0x8f9cb0, cylinder: 0x8fb09a, sphere: 0xb08f9c, mesh: 0xa0a0a0, body: 0x5b7fb5,
    bbox: 0xd08a3c, dot: 0xd04040, path: 0x40a040, triad: 0xffffff
  };
  const TYPES = {
    times: Float64Array, origins: Float64Array, pos64: Float64Array, pos32: Float32Array,
    rotations: Float32Array, graphics: Float32Array, meshTriangles: Float32Array,
    meshExtents: Uint32Array, posCount: Uint32Array, posStep: Uint32Array, rotCount: Uint32Array,
    rotStep: Uint32Array, gfxCount: Uint32Array, gfxStep: Uint32Array, posWide: Uint8Array
  };
  const GRAPHIC_FLOATS = 11;

  function decodeBase64(text) {
    const binary = atob(text.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  async function inflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // The payload: a 4-byte header length, the JSON header, padding to 8 bytes, typed arrays.
  function parsePayload(bytes) {
    const length = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0, true);
    const header = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length)));
    const base = bytes.byteOffset + Math.ceil((4 + length) / 8) * 8;
    const arrays = {};
    for (const [name, [offset, count]] of Object.entries(header.sections)) {
      arrays[name] = new TYPES[name](bytes.buffer, base + offset, count);
    }
    return { header, arrays };
  }

  // Per entity and stream, the absolute time index of each change and where its data starts.
  function buildTracks(header, a) {
    const tracks = [];
    let pos = 0, pos32 = 0, pos64 = 0, rot = 0, gfx = 0;
    for (let i = 0; i < header.entities.length; ++i) {
      const track = { wide: a.posWide[i] === 1, origin: a.origins.subarray(3 * i, 3 * i + 3) };
      const stream = (count, steps, first) => {
        const at = new Uint32Array(count);
        let t = 0;
        for (let k = 0; k < count; ++k) { t += steps[first + k]; at[k] = t; }
        return at;
      };
      track.posTimes = stream(a.posCount[i], a.posStep, pos);
      track.posData = track.wide ? pos64 : pos32;
      if (track.wide) pos64 += 3 * a.posCount[i]; else pos32 += 3 * a.posCount[i];
      pos += a.posCount[i];
      track.rotTimes = stream(a.rotCount[i], a.rotStep, rot);
      track.rotData = 4 * rot;
      rot += a.rotCount[i];
      track.gfxTimes = stream(a.gfxCount[i], a.gfxStep, gfx);
      track.gfxData = GRAPHIC_FLOATS * gfx;
      gfx += a.gfxCount[i];
      tracks.push(track);
    }
    return tracks;
  }

  // The index of the last element of the increasing `values` not greater than `value`; 0 when
  // all are greater. Serves for recorded times and for an entity's change times alike.
  function lastAtOrBefore(values, value) {
    let lo = 0, hi = values.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (values[mid] <= value) lo = mid; else hi = mid - 1;
    }
    return lo;
  }

  function colourOf(r, g, b) {
    const scale = Math.max(r, g, b) > 1 ? 1 / 255 : 1;
    return new THREE.Color(
      Math.min(r * scale, 1), Math.min(g * scale, 1), Math.min(b * scale, 1));
  }

  function triadObject(length) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.Float32BufferAttribute(
      [0, 0, 0, length, 0, 0, 0, 0, 0, 0, length, 0, 0, 0, 0, 0, 0, length], 3));
    geometry.setAttribute('color', new THREE.Float32BufferAttribute(
      [1, 0, 0, 1, 0, 0, 0, 0.7, 0, 0, 0.7, 0, 0, 0.3, 1, 0, 0.3, 1], 3));
    return new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ vertexColors: THREE.VertexColors }));
  }

  function shapeObject(entity, a) {
    const object = shapeAtOrigin(entity, a);
    if (entity.center) object.position.set(entity.center[0], entity.center[1], entity.center[2]);
    return object;
  }

  // Geometries by kind and size, shared by every entity of that shape.
  const geometries = new Map();
  function sharedGeometry(key, make) {
    if (!geometries.has(key)) geometries.set(key, make());
    return geometries.get(key);
  }

  function shapeAtOrigin(entity, a) {
    const s = entity.size || [0.1, 0.1, 0.1];
    const key = entity.kind + ':' + s.join(',');
    const material = () => new THREE.MeshStandardMaterial({
      color: KIND_COLOURS[entity.kind], roughness: 0.7, metalness: 0.1 });
    switch (entity.kind) {
      case 'box': case 'body': case 'bbox':
        return new THREE.Mesh(sharedGeometry(key, () => new THREE.BoxBufferGeometry(s[0], s[1], s[2])),
          material());
      case 'cylinder': {
        const mesh = new THREE.Mesh(sharedGeometry(key,
          () => new THREE.CylinderBufferGeometry(s[0] / 2, s[0] / 2, s[2], 24)), material());
        mesh.rotation.x = Math.PI / 2;
        return mesh;
      }
      case 'sphere':
        return new THREE.Mesh(sharedGeometry(key,
          () => new THREE.SphereBufferGeometry(s[0] / 2, 24, 16)), material());
      case 'mesh': {
        const first = a.meshExtents[2 * entity.mesh], count = a.meshExtents[2 * entity.mesh + 1];
        const geometry = new THREE.BufferGeometry();
        geometry.setAttribute('position', new THREE.BufferAttribute(
          a.meshTriangles.slice(first, first + count), 3));
        geometry.computeVertexNormals();
        const mesh = new THREE.Mesh(geometry, material());
        mesh.scale.set(s[0], s[1], s[2]);
        return mesh;
      }
      case 'dot':
        return new THREE.Mesh(sharedGeometry('dot',
          () => new THREE.SphereBufferGeometry(0.025, 12, 8)), material());
      case 'path':
        return new THREE.Group();
      default:
        return triadObject(0.15);
    }
  }

  function start(header, a) {
    const times = a.times;
    const tracks = buildTracks(header, a);
    const entities = header.entities;
    let latest = times.length ? times[times.length - 1] : 0;
    for (const row of header.chart) {
      for (const [s, d] of row.bars) latest = Math.max(latest, s + Math.max(d, 0));
    }
    const first = times.length ? times[0] : 0;
    const span = Math.max(latest - first, 1e-9);

    // The scene, z up, every entity a direct child of it placed at its base location.
    const viewElement = document.getElementById('view');
    // Antialiasing costs a software renderer dearly; a large cell goes without.
    const renderer = new THREE.WebGLRenderer({ antialias: entities.length < 2000,
      preserveDrawingBuffer: true });
    renderer.setPixelRatio(window.devicePixelRatio);
    viewElement.appendChild(renderer.domElement);
    const scene = new THREE.Scene();
    // Matrices are brought up to date where something moves (showEntity), not by a walk of the
    // whole scene at every frame.
    scene.autoUpdate = false;
    scene.background = new THREE.Color(0xdde3ea);
    scene.add(new THREE.HemisphereLight(0xffffff, 0x667080, 0.9));
    const sun = new THREE.DirectionalLight(0xffffff, 0.6);
    sun.position.set(3, -5, 8);
    scene.add(sun);
    const grid = new THREE.GridHelper(20, 40, 0x8894a0, 0xb8c0c8);
    grid.rotation.x = Math.PI / 2;
    scene.add(grid);
    const camera = new THREE.PerspectiveCamera(45, 1, 0.01, 500);
    camera.up.set(0, 0, 1);
    const controls = new THREE.OrbitControls(camera, renderer.domElement);

    const drawn = entities.map((entity, index) => {
      const object = new THREE.Group();
      const shape = shapeObject(entity, a);
      shape.userData.index = index;
      object.add(shape);
      object.userData.index = index;
      // Matrices are made when something moves (setTime), not at every frame.
      shape.updateMatrix();
      shape.matrixAutoUpdate = false;
      object.matrixAutoUpdate = false;
      scene.add(object);
      const materials = [];
      shape.traverse((o) => { if (o.material) materials.push(o.material); });
      return { object, shape, materials, selected: false, line: null, graphic: null,
        instance: null, plain: false, posAt: -1, rotAt: -1, gfxAt: -1 };
    });
    // Entities of one solid shape share an instanced mesh while they look as their kind does
    // (visible, opaque, no colour, highlight or selection of their own); one that does not is
    // drawn by its own object, and its instance is shrunk to nothing.
    const groups = new Map();
    drawn.forEach((d, index) => {
      if (!d.shape.isMesh) return;
      const e = entities[index];
      const key = e.kind + ':' + (e.size || []).join(',') + ':' + (e.center || []).join(',') +
        ':' + (e.mesh === undefined ? '' : e.mesh);
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(index);
    });
    // One merged geometry per shape: each member's copy of the model's vertices, tagged with
    // the member's number, and the members' placements in a float texture that the vertex shader
    // reads. A software renderer draws one large mesh far faster than many objects or instances,
    // and a step sends only the placements (16 floats a member), never the vertices.
    const TEXELS_PER_ROW = 1024;
    function placementShader(texture, rows) {
      return (shader) => {
        shader.uniforms.memberPlacements = { value: texture };
        shader.uniforms.memberRows = { value: rows };
        shader.vertexShader = [
          'uniform sampler2D memberPlacements;',
          'uniform float memberRows;',
          'attribute float member;',
          'vec4 memberColumn(float c) {',
          '  float i = member * 4.0 + c;',
          '  return texture2D(memberPlacements, vec2((mod(i, ' + TEXELS_PER_ROW.toFixed(1) +
            ') + 0.5) / ' + TEXELS_PER_ROW.toFixed(1) + ', (floor(i / ' +
            TEXELS_PER_ROW.toFixed(1) + ') + 0.5) / memberRows));',
          '}',
          shader.vertexShader
        ].join('\n')
          .replace('#include <beginnormal_vertex>', 'mat4 memberPlacement = mat4(memberColumn(0.0),' +
            ' memberColumn(1.0), memberColumn(2.0), memberColumn(3.0));\n' +
            'vec3 objectNormal = mat3(memberPlacement) * vec3(normal);')
          .replace('#include <begin_vertex>',
            'vec3 transformed = (memberPlacement * vec4(position, 1.0)).xyz;');
      };
    }
    for (const members of groups.values()) {
      if (members.length < 2) continue;
      const model = drawn[members[0]].shape.geometry;
      const vertices = model.attributes.position.count;
      const n = members.length;
      const geometry = new THREE.BufferGeometry();
      const positions = new Float32Array(3 * vertices * n);
      const normals = new Float32Array(3 * vertices * n);
      const member = new Float32Array(vertices * n);
      for (let slot = 0; slot < n; ++slot) {
        positions.set(model.attributes.position.array, 3 * vertices * slot);
        normals.set(model.attributes.normal.array, 3 * vertices * slot);
        member.fill(slot, vertices * slot, vertices * (slot + 1));
      }
      geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
      geometry.setAttribute('normal', new THREE.BufferAttribute(normals, 3));
      geometry.setAttribute('member', new THREE.BufferAttribute(member, 1));
      if (model.index) {
        const corners = model.index.array;
        const index = new Uint32Array(corners.length * n);
        for (let slot = 0; slot < n; ++slot) {
          for (let c = 0; c < corners.length; ++c) {
            index[slot * corners.length + c] = corners[c] + slot * vertices;
          }
        }
        geometry.setIndex(new THREE.BufferAttribute(index, 1));
      }
      const rows = Math.ceil(4 * n / TEXELS_PER_ROW);
      const placements = new Float32Array(4 * TEXELS_PER_ROW * rows);
      const texture = new THREE.DataTexture(placements, TEXELS_PER_ROW, rows, THREE.RGBAFormat,
        THREE.FloatType);
      texture.needsUpdate = true;
      const material = new THREE.MeshStandardMaterial({
        color: KIND_COLOURS[entities[members[0]].kind], roughness: 0.7, metalness: 0.1 });
      material.onBeforeCompile = placementShader(texture, rows);
      const merged = new THREE.Mesh(geometry, material);
      merged.frustumCulled = false;
      scene.add(merged);
      const group = { merged, placements, texture };
      members.forEach((index, slot) => { drawn[index].instance = { group, slot }; });
    }
    const placed = new THREE.Matrix4();
    const NOWHERE = new THREE.Matrix4().makeScale(0, 0, 0);
    function updateInstance(d) {
      if (!d.instance) return;
      const { group, slot } = d.instance;
      if (d.plain) placed.multiplyMatrices(d.object.matrix, d.shape.matrix);
      group.placements.set((d.plain ? placed : NOWHERE).elements, 16 * slot);
      group.texture.needsUpdate = true;
    }

    const lined = [];
    drawn.forEach((d, index) => {
      const entity = entities[index];
      if (entity.kind !== 'path' || !entity.points.length) return;
      const geometry = new THREE.BufferGeometry();
      geometry.setAttribute('position',
        new THREE.BufferAttribute(new Float32Array(3 * entity.points.length), 3));
      d.line = new THREE.Line(geometry, new THREE.LineBasicMaterial({ color: KIND_COLOURS.path }));
      d.line.userData.index = index;
      d.materials.push(d.line.material);
      scene.add(d.line);
      lined.push({ line: d.line, index });
    });

    function applyGraphic(index, g) {
      const d = drawn[index];
      const visibility = g[0];
      let colour = g[5] !== 0 && g[1] >= 0 ? colourOf(g[1], g[2], g[3])
        : new THREE.Color(KIND_COLOURS[entities[index].kind]);
      let opacity = g[6] !== 0 && g[4] >= 0 ? Math.min(g[4], 100) / 100 : 1;
      if (visibility === 2) opacity /= 3;
      if (g[7] === 1) colour = colourOf(g[8], g[9], g[10]);
      d.plain = visibility === 0 && g[5] === 0 && g[6] === 0 && g[7] !== 1 && !d.selected;
      d.object.visible = visibility !== 1 && !(d.instance && d.plain);
      if (d.line) d.line.visible = visibility !== 1;
      updateInstance(d);
      for (const m of d.materials) {
        m.color.copy(m.vertexColors ? WHITE : colour);
        m.transparent = opacity < 1;
        m.opacity = opacity;
        if (m.emissive) m.emissive.setHex(d.selected ? SELECTED : 0x000000);
        if (!m.emissive && d.selected) m.color.setHex(SELECTED);
      }
    }

    // Per recorded time, the entities with a change of position, rotation or look at it, so that
    // playing forward touches only what changed since the time shown.
    const changeStart = new Uint32Array(times.length + 1);
    for (const track of tracks) {
      for (const at of [track.posTimes, track.rotTimes, track.gfxTimes]) {
        for (const k of at) ++changeStart[k + 1];
      }
    }
    for (let k = 0; k < times.length; ++k) changeStart[k + 1] += changeStart[k];
    const changed = new Uint32Array(changeStart[times.length]);
    {
      const filled = changeStart.slice(0, times.length);
      tracks.forEach((track, i) => {
        for (const at of [track.posTimes, track.rotTimes, track.gfxTimes]) {
          for (const k of at) changed[filled[k]++] = i;
        }
      });
    }

    // Shows entity i as it is at recorded time index `at`; only what differs from what it shows
    // is touched: position, rotation, look.
    function showEntity(i, at) {
      const d = drawn[i];
      const track = tracks[i];
      let moved = false;
      if (track.posTimes.length) {
        const k = track.posData + 3 * lastAtOrBefore(track.posTimes, at);
        if (k !== d.posAt) {
          d.posAt = k;
          moved = true;
          if (track.wide) {
            d.object.position.set(a.pos64[k], a.pos64[k + 1], a.pos64[k + 2]);
          } else {
            d.object.position.set(a.pos32[k] + track.origin[0],
              a.pos32[k + 1] + track.origin[1], a.pos32[k + 2] + track.origin[2]);
          }
        }
      }
      if (track.rotTimes.length) {
        const k = 4 * lastAtOrBefore(track.rotTimes, at) + track.rotData;
        if (k !== d.rotAt) {
          d.rotAt = k;
          moved = true;
          d.object.quaternion.set(a.rotations[k], a.rotations[k + 1], a.rotations[k + 2],
            a.rotations[k + 3]).normalize();
        }
      }
      if (moved) {
        // The scene does not walk its objects at every frame: a moved one updates its own.
        d.object.updateMatrix();
        d.object.updateMatrixWorld(true);
      }
      const k = GRAPHIC_FLOATS * lastAtOrBefore(track.gfxTimes, at) + track.gfxData;
      if (track.gfxTimes.length && k !== d.gfxAt) {
        d.gfxAt = k;
        d.graphic = a.graphics.subarray(k, k + GRAPHIC_FLOATS);
        applyGraphic(i, d.graphic);
      } else if (moved) {
        updateInstance(d);
      }
    }

    let now = first;
    let shownAt = -1;
    function setTime(t) {
      now = Math.min(Math.max(t, first), latest);
      const at = lastAtOrBefore(times, now);
      if (shownAt < 0 || at < shownAt) {
        for (let i = 0; i < drawn.length; ++i) showEntity(i, at);
      } else {
        for (let c = changeStart[shownAt + 1]; c < changeStart[at + 1]; ++c) {
          showEntity(changed[c], at);
        }
      }
      shownAt = at;
      for (const d of lined) {
        const positions = d.line.geometry.attributes.position;
        entities[d.index].points.forEach((p, k) => {
          const q = drawn[p].object.position;
          positions.setXYZ(k, q.x, q.y, q.z);
        });
        positions.needsUpdate = true;
        d.line.geometry.computeBoundingSphere();
      }
      slider.value = String(Math.round((now - first) / span * Number(slider.max)));
      timeLabel.textContent = now.toFixed(2) + ' s';
      cursor.setAttribute('x1', xOf(now));
      cursor.setAttribute('x2', xOf(now));
      if (selected >= 0) showSelection();
    }

    // The camera looks at the whole cell as it is at the start.
    function frameAll() {
      const box = new THREE.Box3();
      drawn.forEach((d) => box.expandByPoint(d.object.position));
      if (box.isEmpty()) box.set(new THREE.Vector3(-1, -1, 0), new THREE.Vector3(1, 1, 1));
      const centre = box.getCenter(new THREE.Vector3());
      const radius = Math.max(box.getSize(new THREE.Vector3()).length() / 2, 1);
      controls.target.copy(centre);
      camera.position.set(centre.x + 1.2 * radius, centre.y - 1.8 * radius,
        centre.z + 1.3 * radius);
      controls.update();
    }

    // Selection: the tree row, the entity drawn in the selection colour, and its data shown.
    let selected = -1;
    const rows = [];
    const selectionText = document.getElementById('selection');
    function showSelection() {
      const d = drawn[selected];
      const p = d.object.position;
      const e = new THREE.Euler().setFromQuaternion(d.object.quaternion, 'ZYX');
      const deg = (r) => (r * 180 / Math.PI).toFixed(2);
      selectionText.textContent = entities[selected].fullName +
        '\nposition ' + p.x.toFixed(6) + ' ' + p.y.toFixed(6) + ' ' + p.z.toFixed(6) +
        '\nroll ' + deg(e.x) + '  pitch ' + deg(e.y) + '  yaw ' + deg(e.z) + ' deg';
    }
    function select(index) {
      if (selected >= 0) {
        drawn[selected].selected = false;
        rows[selected].classList.remove('selected');
        if (drawn[selected].graphic) applyGraphic(selected, drawn[selected].graphic);
      }
      selected = index;
      if (selected < 0) {
        selectionText.textContent = 'Click an entity in the tree or the view.';
        return;
      }
      drawn[selected].selected = true;
      rows[selected].classList.add('selected');
      rows[selected].scrollIntoView({ block: 'nearest' });
      if (drawn[selected].graphic) applyGraphic(selected, drawn[selected].graphic);
      showSelection();
    }

    // The tree, nested by spatial parent.
    const tree = document.getElementById('tree');
    const lists = entities.map(() => null);
    entities.forEach((entity, index) => {
      const item = document.createElement('li');
      const row = document.createElement('span');
      row.className = 'row';
      row.textContent = entity.name;
      row.title = entity.fullName;
      row.dataset.index = String(index);
      row.addEventListener('click', () => select(index));
      item.appendChild(row);
      rows.push(row);
      const parentList = entity.parent >= 0 && entity.parent < index ? lists[entity.parent] : tree;
      parentList.appendChild(item);
      lists[index] = document.createElement('ul');
      item.appendChild(lists[index]);
    });

    // Clicking in the view selects what is under the pointer (a click, not a drag).
    const raycaster = new THREE.Raycaster();
    raycaster.params.Line.threshold = 0.02;
    let down = null;
    renderer.domElement.addEventListener('pointerdown', (ev) => { down = [ev.clientX, ev.clientY]; });
    renderer.domElement.addEventListener('pointerup', (ev) => {
      if (!down || Math.hypot(ev.clientX - down[0], ev.clientY - down[1]) > 4) return;
      const rect = renderer.domElement.getBoundingClientRect();
      const pointer = new THREE.Vector2(((ev.clientX - rect.left) / rect.width) * 2 - 1,
        -((ev.clientY - rect.top) / rect.height) * 2 + 1);
      raycaster.setFromCamera(pointer, camera);
      const hit = raycaster.intersectObjects(scene.children, true)
        .find((h) => h.object.userData.index !== undefined &&
          drawn[h.object.userData.index].graphic[0] !== 1);
      if (hit) select(hit.object.userData.index);
    });

    // The operations chart, on the slider's time axis, with a cursor at the current time.
    const svgNS = 'http://www.w3.org/2000/svg';
    const chart = document.getElementById('chart');
    const chartLeft = 110, chartRight = 20, rowHeight = 24;
    chart.style.height = (header.chart.length * rowHeight + 28) + 'px';
    function chartWidth() { return Math.max(chart.clientWidth - chartLeft - chartRight, 10); }
    function xOf(t) { return chartLeft + (t - first) / span * chartWidth(); }
    function svg(tag, attributes, text) {
      const node = document.createElementNS(svgNS, tag);
      for (const [k, v] of Object.entries(attributes)) node.setAttribute(k, v);
      if (text !== undefined) node.textContent = text;
      chart.appendChild(node);
      return node;
    }
    const palette = ['#4e79a7', '#f28e2b', '#59a14f', '#e15759', '#76b7b2', '#edc948',
      '#b07aa1', '#9c755f'];
    const labelColours = new Map();
    let cursor = null;
    function drawChart() {
      chart.textContent = '';
      header.chart.forEach((row, r) => {
        const y = 4 + r * rowHeight;
        svg('text', { x: chartLeft - 8, y: y + 16, 'text-anchor': 'end', class: 'resource' },
          row.resource);
        for (const [s, d, label] of row.bars) {
          if (!labelColours.has(label)) {
            labelColours.set(label, palette[labelColours.size % palette.length]);
          }
          svg('rect', { x: xOf(s), y: y + 2, width: Math.max(xOf(s + Math.max(d, 0)) - xOf(s), 0),
            height: rowHeight - 4, fill: labelColours.get(label) }).appendChild(
            document.createElementNS(svgNS, 'title')).textContent = label;
          svg('text', { x: xOf(s) + 3, y: y + 16, class: 'bar-label' }, label);
        }
      });
      const axisY = 4 + header.chart.length * rowHeight + 4;
      svg('line', { x1: chartLeft, y1: axisY, x2: chartLeft + chartWidth(), y2: axisY,
        stroke: '#444' });
      for (let k = 0; k <= 5; ++k) {
        const t = first + span * k / 5;
        svg('text', { x: xOf(t), y: axisY + 14, 'text-anchor': 'middle' }, t.toFixed(1) + ' s');
      }
      cursor = svg('line', { x1: xOf(now), y1: 0, x2: xOf(now), y2: axisY, stroke: '#d00',
        'stroke-width': 2 });
    }

    // Playback.
    const slider = document.getElementById('slider');
    const timeLabel = document.getElementById('time');
    const playButton = document.getElementById('play');
    const speedSelect = document.getElementById('speed');
    let playing = false;
    let speed = 1;
    let frames = 0;
    let lastFrame = null;
    function setPlaying(on) {
      playing = on;
      playButton.textContent = on ? 'Pause' : 'Play';
      if (on && now >= latest) setTime(first);
      lastFrame = null;
    }
    playButton.addEventListener('click', () => setPlaying(!playing));
    speedSelect.addEventListener('change', () => { speed = Number(speedSelect.value); });
    slider.addEventListener('input', () => {
      setTime(first + Number(slider.value) / Number(slider.max) * span);
    });

    function resize() {
      const w = viewElement.clientWidth, h = viewElement.clientHeight;
      renderer.setSize(w, h);
      camera.aspect = w / Math.max(h, 1);
      camera.updateProjectionMatrix();
      drawChart();
    }
    window.addEventListener('resize', resize);

    function frame(stamp) {
      if (playing && lastFrame !== null) {
        setTime(now + (stamp - lastFrame) / 1000 * speed);
        if (now >= latest) setPlaying(false);
      }
      lastFrame = playing ? stamp : null;
      renderer.render(scene, camera);
      ++frames;
      requestAnimationFrame(frame);
    }

    drawChart();
    setTime(first);
    scene.updateMatrixWorld();
    resize();
    frameAll();
    document.getElementById('status').textContent =
      entities.length + ' entities, ' + first.toFixed(2) + ' s to ' + latest.toFixed(2) + ' s';
    // A link may name a time and a selection: cell.html#t=9.5&select=/Floor/Picker
    const link = new URLSearchParams(window.location.hash.slice(1));
    if (link.has('t')) setTime(Number(link.get('t')));
    if (link.has('select')) {
      const index = entities.findIndex((e) => e.fullName === link.get('select'));
      if (index >= 0) select(index);
    }
    requestAnimationFrame(frame);

    const indexOf = (which) => (typeof which === 'number' ? which
      : entities.findIndex((e) => e.fullName === which));
    window.kelView = Object.freeze({
      times: Object.freeze(Array.from(times)),
      start: first,
      end: latest,
      entities: () => entities.map((e) => e.fullName),
      setTime: (t) => { setTime(t); renderer.render(scene, camera); },
      time: () => now,
      positionOf: (which) => {
        const d = drawn[indexOf(which)];
        if (!d) return null;
        const p = d.object.getWorldPosition(new THREE.Vector3());
        return [p.x, p.y, p.z];
      },
      screenPositionOf: (which) => {
        const d = drawn[indexOf(which)];
        if (!d) return null;
        const p = d.shape.getWorldPosition(new THREE.Vector3()).project(camera);
        const rect = renderer.domElement.getBoundingClientRect();
        return [rect.left + (p.x + 1) / 2 * rect.width, rect.top + (1 - p.y) / 2 * rect.height];
      },
      select: (which) => select(indexOf(which)),
      selected: () => (selected >= 0 ? entities[selected].fullName : null),
      selectionText: () => selectionText.textContent,
      isHighlighted: (which) => {
        const d = drawn[indexOf(which)];
        return !!d && d.materials.some((m) => (m.emissive ? m.emissive.getHex() === SELECTED
          : m.color.getHex() === SELECTED));
      },
      play: () => setPlaying(true),
      pause: () => setPlaying(false),
      setSpeed: (s) => { speed = s; },
      frames: () => frames
    });
  }

  const data = document.getElementById('kel-data').textContent;
  inflate(decodeBase64(data)).then((bytes) => {
    const { header, arrays } = parsePayload(bytes);
    start(header, arrays);
  }).catch((error) => {
    document.getElementById('status').textContent = 'The recording could not be read: ' + error;
    console.error(error);
  });
})();
