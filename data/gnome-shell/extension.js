// Lumenveil's half inside GNOME Shell. A Wayland program outside the Shell can neither draw over
// windows nor learn where they are, so this extension does both for Lumenveil: it reports the
// windows, and draws what Lumenveil asks. Lumenveil decides everything; nothing here runs until
// Lumenveil says hello, and everything drawn goes when Lumenveil goes.
//
// D-Bus interface, version 1, on the session bus:
//   service com.quillmoor.lumenveil.Shell, object /com/quillmoor/lumenveil/Shell,
//   interface com.quillmoor.lumenveil.Shell1
//   Hello(u version) -> (u version, s shellVersion)
//       The handshake. A caller of another version is refused (error ...Shell1.Error.Version);
//       the first caller of this version becomes the client, and only the client may call what
//       follows. A second client is refused (...Shell1.Error.Busy) while the first lives.
//   Watch(b on)        Windows reports while on (the signal Windows), none while off.
//   Report() -> s      One report at once (the form below).
//   Apply(s json)      Changes to what is drawn:
//       {"panels": [{"id": N, "kind": "focus"|"dim"|"cover"|"blur"|"border"|"lift"|"hud",
//                    "shown": bool, "frame": [x, y, w, h], "rects": [[x, y, w, h], ...],
//                    "color": [r, g, b, a] | null, "picture": "<PNG file>" | "",
//                    "blur": bool, "above": "<window id>",
//                    "onFocus": [{"windows": ["<window id>", ...], "rects": [...]}, ...],
//                    "alpha": a, "fade": {"to": a, "ms": N}}, ...],
//        "removed": [N, ...]}
//       A panel entry is the panel's whole state, but for "alpha" and "fade", which come only
//       when they change (a fade runs from "alpha" to its "to" with the ease-in-ease-out curve),
//       "above", which comes only for a panel that lies just above a window (the border), and
//       "onFocus", which comes only for a panel with holes: the rects it shows once one of
//       those windows takes the focus, until Lumenveil's next word.
//       Frames are in the Shell's stage coordinates; rects (the pixels that show) are relative
//       to the frame. Colours are straight alpha, 0 to 1. A panel shows either its colour or its
//       picture (scaled to the frame) in its rects. Focus, blur, border and lift lie over the
//       windows, below the top bar; dim and cover between the background and the windows; the
//       "hud" kind (the strength display) over everything. A panel with "above" lies among the
//       windows, just above the one of that id (as "id" in the reports), so that the windows
//       over that one cover it; over the windows while there is no such window.
//   SetShortcuts(s json) -> s json
//       {"<name>": "<accelerator>", ...} replaces every shortcut; the answer says for each
//       name "ok" or "taken". A press is the signal Shortcut(s name).
//   signal Windows(s json)
//       {"version": 1, "active": "<id>", "space": "<workspace>", "overview": bool,
//        "windows": [{"id", "appId", "pid", "caption", "x", "y", "width", "height", "kind",
//                     "keepAbove", "fullScreen", "shown"}, ...],
//        "pointerOutput": {"x", "y", "width", "height"}}
//       the same form as Lumenveil's KWin script reports, windows bottom to top;
//       "pointerOutput" is the monitor that holds the pointer, sent again when the pointer
//       passes onto another.
//   property Version (u): the interface version, readable by anyone (the doctor).
// A change of this interface means a new version; a field that may come or not and that a side
// which does not know it may pass over is no change: an older extension draws a panel with
// "above" over the windows and moves one hole at a focus change whatever "onFocus" says, as it
// always did, and Lumenveil reads a report without "pointerOutput", from an older extension, as
// before it.
//
// Focus changes are not left to the round trip: when a window takes the focus, every panel
// shows at once the rects Lumenveil gave for that window's focus, in the frame the Shell shows
// the focus change in; for a window Lumenveil has not described yet (one just opened), the
// Focus tint's hole moves to it. Lumenveil's answer follows a moment later. The tint hides
// while the overview shows.

// @imports-legacy
const {Clutter, Cogl, GdkPixbuf, Gio, GLib, GObject, Meta, Shell, St} = imports.gi;
const Cairo = imports.cairo;
const Config = imports.misc.config;
const Main = imports.ui.main;
// What a clipped redraw of an actor takes: cairo's rectangle before Shell 45, Mutter's after.
const ClipRectangle = imports.gi.cairo.RectangleInt;
// @imports-modules
import Clutter from 'gi://Clutter';
import Cogl from 'gi://Cogl';
import GdkPixbuf from 'gi://GdkPixbuf';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import GObject from 'gi://GObject';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import St from 'gi://St';
import Cairo from 'cairo';
import Mtk from 'gi://Mtk';
import * as Config from 'resource:///org/gnome/shell/misc/config.js';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

const ClipRectangle = Mtk.Rectangle;
// @end

const VERSION = 1;
const BUS_NAME = 'com.quillmoor.lumenveil.Shell';
const OBJECT_PATH = '/com/quillmoor/lumenveil/Shell';
const IFACE = 'com.quillmoor.lumenveil.Shell1';

const INTERFACE_XML = `
<node>
  <interface name="${IFACE}">
    <method name="Hello">
      <arg type="u" direction="in" name="version"/>
      <arg type="u" direction="out" name="version"/>
      <arg type="s" direction="out" name="shellVersion"/>
    </method>
    <method name="Watch"><arg type="b" direction="in" name="on"/></method>
    <method name="Report"><arg type="s" direction="out" name="json"/></method>
    <method name="Apply"><arg type="s" direction="in" name="json"/></method>
    <method name="SetShortcuts">
      <arg type="s" direction="in" name="json"/>
      <arg type="s" direction="out" name="json"/>
    </method>
    <signal name="Windows"><arg type="s" name="json"/></signal>
    <signal name="Shortcut"><arg type="s" name="name"/></signal>
    <property name="Version" type="u" access="read"/>
  </interface>
</node>`;

const OVER_WINDOWS = new Set(['focus', 'blur', 'border', 'lift']);
// Bottom to top within a layer, as X11 stacks the kinds (LayerPanel.cpp keeps the same order):
// a panel made anew goes to its kind's place, not above every other.
const STACKING = ['cover', 'dim', 'border', 'focus', 'blur', 'lift', 'hud'];
// The frost's blur, as the Shell's own blurs: a spread (sigma) of 30 stage units.
const FROST_RADIUS = 60;
// A window that has not moved for this long is still: a drag's steps come a frame apart.
const STILL_AFTER_MS = 200;

// A colour [r, g, b, a] as the actors' background colours take it (Clutter's colour until
// Shell 47, Cogl's from then on).
function actorColor(c) {
    const byte = v => Math.round(Math.min(Math.max(Number(v) || 0, 0), 1) * 255);
    const Color = Clutter.Color || Cogl.Color;
    return new Color({red: byte(c[0]), green: byte(c[1]), blue: byte(c[2]), alpha: byte(c[3])});
}

// The pixels into the Shell's own image content, with Cogl's context where it asks for it.
function setBytesWithContext(content, pixels) {
    try {
        content.set_bytes(coglContext(), ...pixels);
    } catch (e) {
        if (!(e instanceof TypeError))
            throw e;
        content.set_bytes(...pixels);
    }
}

// Cogl's context, through the stage's own where the stage has one.
function coglContext() {
    const backend = global.stage.get_context ? global.stage.get_context().get_backend()
        : Clutter.get_default_backend();
    return backend.get_cogl_context();
}

function numbers(list, count) {
    if (!Array.isArray(list) || list.length !== count)
        return null;
    const values = list.map(Number);
    return values.every(Number.isFinite) ? values : null;
}

// The compositor's list of work before a frame from Shell 44, null before: looked up once, as
// a drag asks for it at every frame.
let laters;
function compositorLaters() {
    if (laters === undefined)
        laters = global.compositor && global.compositor.get_laters ? global.compositor.get_laters() : null;
    return laters;
}

// Runs the function once before the next frame is drawn, however often it is asked.
function beforeRedraw(fn) {
    const own = compositorLaters();
    return own ? own.add(Meta.LaterType.BEFORE_REDRAW, fn)
        : Meta.later_add(Meta.LaterType.BEFORE_REDRAW, fn);
}

function cancelBeforeRedraw(id) {
    const own = compositorLaters();
    if (own)
        own.remove(id);
    else
        Meta.later_remove(id);
}

// A child's coming and going: the container's "actor-added" and "actor-removed" before Shell 46.
function childSignals() {
    const child = GObject.signal_lookup('child-added', Clutter.Actor) ? 'child' : 'actor';
    return [`${child}-added`, `${child}-removed`];
}

function kindOf(w) {
    switch (w.get_window_type()) {
    case Meta.WindowType.NORMAL:
        return 'normal';
    case Meta.WindowType.DIALOG:
    case Meta.WindowType.MODAL_DIALOG:
        return 'dialog';
    case Meta.WindowType.UTILITY:
    case Meta.WindowType.TOOLBAR:
    case Meta.WindowType.MENU:
    case Meta.WindowType.SPLASHSCREEN:
        return 'utility';
    case Meta.WindowType.DOCK:
        return 'dock';
    case Meta.WindowType.DESKTOP:
        return 'desktop';
    default:
        return 'other';
    }
}

// The Shell 45 and later have the tracker from the backend; the earlier ones from the display.
function cursorTracker() {
    if (global.backend && global.backend.get_cursor_tracker)
        return global.backend.get_cursor_tracker();
    return Meta.CursorTracker.get_for_display(global.display);
}

// The monitor that holds the pointer, in stage coordinates; null without monitors.
function pointerOutput() {
    const index = global.display.get_current_monitor();
    if (index < 0 || index >= global.display.get_n_monitors())
        return null;
    const r = global.display.get_monitor_geometry(index);
    return {x: r.x, y: r.y, width: r.width, height: r.height};
}

function appIdOf(w) {
    // A Wayland client's app id is its class; the Shell's own id names the desktop file.
    const wmClass = w.get_wm_class();
    if (wmClass)
        return wmClass;
    const app = Shell.WindowTracker.get_default().get_window_app(w);
    const id = app ? app.get_id() : '';
    return id && !id.startsWith('window:') ? id.replace(/\.desktop$/, '') : '';
}

// The actor of the window of that id (as the reports name it), while it lies among the windows.
function windowActorOf(id) {
    if (typeof id !== 'string' || !id)
        return null;
    const actor = global.get_window_actors().find(a =>
        a.meta_window && String(a.meta_window.get_stable_sequence()) === id);
    return actor && actor.get_parent() === global.window_group ? actor : null;
}

// The whole-number region of rects [x, y, w, h], each grown to the whole numbers around it.
function regionOf(rects) {
    const region = new Cairo.Region();
    for (const r of rects) {
        const x = Math.floor(r[0]), y = Math.floor(r[1]);
        region.unionRectangle({x, y, width: Math.ceil(r[0] + r[2]) - x,
            height: Math.ceil(r[1] + r[3]) - y});
    }
    return region;
}

// The valid rects [x, y, w, h] of a list as the messages give it.
function rectsOf(list) {
    return Array.isArray(list) ? list.map(r => numbers(r, 4)).filter(r => r) : [];
}

function sameRects(a, b) {
    return a.length === b.length && a.every((r, i) => r.every((v, j) => v === b[i][j]));
}

// The bounds [x1, y1, x2, y2] of where rects `a` and rects `b` show differently, each grown to
// the whole numbers around it; null where they show alike. A drag sends four rects or so at
// every frame, which a grid of their edges compares without the Shell's regions; many rects (round
// corners) go through the regions.
function changedBounds(a, b) {
    let x1 = Infinity, y1 = Infinity, x2 = -Infinity, y2 = -Infinity;
    if (a.length + b.length > 16) {
        const changed = regionOf(a);
        changed.xor(regionOf(b));
        for (let i = 0; i < changed.numRectangles(); i++) {
            const r = changed.getRectangle(i);
            x1 = Math.min(x1, r.x);
            y1 = Math.min(y1, r.y);
            x2 = Math.max(x2, r.x + r.width);
            y2 = Math.max(y2, r.y + r.height);
        }
        return x2 > x1 ? [x1, y1, x2, y2] : null;
    }
    // Plain loops: this runs at every frame of a drag, and the Shell's engine runs them fastest.
    const xs = [], ys = [];
    for (const rects of [a, b]) {
        for (const r of rects) {
            xs.push(r[0], r[0] + r[2]);
            ys.push(r[1], r[1] + r[3]);
        }
    }
    xs.sort((p, q) => p - q);
    ys.sort((p, q) => p - q);
    const covers = (rects, x, y) => {
        for (const r of rects) {
            if (x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3])
                return true;
        }
        return false;
    };
    for (let j = 0; j + 1 < ys.length; j++) {
        if (ys[j] === ys[j + 1])
            continue;
        const y = (ys[j] + ys[j + 1]) / 2;
        for (let i = 0; i + 1 < xs.length; i++) {
            if (xs[i] === xs[i + 1] || covers(a, (xs[i] + xs[i + 1]) / 2, y) ===
                covers(b, (xs[i] + xs[i + 1]) / 2, y))
                continue;
            x1 = Math.min(x1, xs[i]);
            y1 = Math.min(y1, ys[j]);
            x2 = Math.max(x2, xs[i + 1]);
            y2 = Math.max(y2, ys[j + 1]);
        }
    }
    return x2 > x1 ? [Math.floor(x1), Math.floor(y1), Math.ceil(x2), Math.ceil(y2)] : null;
}

// What one panel shows, as one actor the size of the panel's frame whose drawing keeps to the
// panel's rects: a frost under its colour, drawn once per rect and cut to it; a picture, its
// part of it in each rect; then its colour, a rectangle per rect. When a hole moves no actor
// changes its size and nothing is worked out again: only what the hole left or now covers is
// drawn again, by the cheapest means under software rendering too (no stencil, which a
// region's cut would take).
const Sheet = GObject.registerClass({
    // A name of its own at each load: the Shell may read this file again (an update), and a
    // type's name stays taken.
    GTypeName: `LumenveilSheet_${GLib.uuid_string_random().replace(/-/g, '_')}`,
}, class Sheet extends Clutter.Actor {
    _init() {
        // Not cut to its frame: a cut is a change of the clip, and where the Shell redraws more
        // than one rectangle each change of the clip costs a stencil pass over all it redraws,
        // twice a frame however little the sheet draws. Its rects keep within its frame anyway.
        super._init({reactive: false});
        // The rects that show, relative to the sheet; null: all of it.
        this._rects = null;
        this._under = null;
        this._picture = null;
        this._pictureSize = null;
        this._color = null;
        this._size = [0, 0];
        this._whole = [[0, 0, 0, 0]];
        // The colour as the last paint drew it, and its rects: kept while they do not change.
        this._painted = {color: null, opacity: -1, paint: null, rects: null, boxes: []};
    }

    // The sheet's size, kept here too: a drag's every step needs it.
    resize(width, height) {
        this._size = [width, height];
        this._whole = [[0, 0, width, height]];
        this.set_size(width, height);
    }

    // An actor spanning the sheet, shown under the colour in the rects; null for none.
    setUnder(actor) {
        if (this._under === actor)
            return;
        if (this._under)
            this._under.destroy();
        this._under = actor;
        if (actor)
            this.add_child(actor);
        this.queue_redraw();
    }

    // A texture of `size` [width, height] shown over the whole sheet in the rects, under the
    // colour; null for none.
    setPicture(texture, size = null) {
        if (this._picture === texture)
            return;
        this._picture = texture;
        this._pictureSize = size;
        this.queue_redraw();
    }

    // The rects that show.
    rects() {
        return this._rects || this._whole;
    }

    // [r, g, b, a] with straight alpha, or null for none.
    setColor(color) {
        if (color === this._color || (color && this._color && sameRects([color], [this._color])))
            return;
        this._color = color;
        this.queue_redraw();
    }

    setRects(given) {
        const [width, height] = this._size;
        // Kept within the frame, which nothing else cuts the drawing to.
        const rects = [];
        for (const r of given) {
            const x1 = Math.max(r[0], 0), y1 = Math.max(r[1], 0);
            const x2 = Math.min(r[0] + r[2], width), y2 = Math.min(r[1] + r[3], height);
            if (x2 > x1 && y2 > y1)
                rects.push(x1 === r[0] && y1 === r[1] && x2 - x1 === r[2] && y2 - y1 === r[3]
                    ? r : [x1, y1, x2 - x1, y2 - y1]);
        }
        const whole = rects.length === 1 && rects[0][0] <= 0 && rects[0][1] <= 0 &&
            rects[0][0] + rects[0][2] >= width && rects[0][1] + rects[0][3] >= height;
        const next = whole ? null : rects;
        const before = this._rects;
        if (next === before || (next && before && sameRects(next, before)))
            return;
        this._rects = next;
        if (!next || !before) {
            this.queue_redraw();
            return;
        }
        // What changed is where the old rects and the new differ: a moved hole's old and new
        // place, which the window that moved is drawn again over anyway.
        const bounds = changedBounds(before, next);
        if (!bounds)
            return;
        const [x1, y1, x2, y2] = bounds;
        // Clutter joins the clips queued on one actor into their bounds: one clip says as much.
        this.queue_redraw_with_clip(new ClipRectangle({x: x1, y: y1,
            width: x2 - x1, height: y2 - y1}));
    }

    // Its frame, which its drawing keeps to: without a reach it says, every redraw it asks for
    // would be of the whole stage.
    vfunc_get_paint_volume(volume) {
        return volume.set_from_allocation(this);
    }

    // A translucent actor whose drawing overlaps itself is drawn whole into a picture of its
    // own first, and again each time it changes: a whole monitor's worth at every frame of a
    // drag. The sheet's rects never overlap, so its colour takes the opacity as it is; only a
    // picture or a frost under the colour overlaps it.
    vfunc_has_overlaps() {
        return this._under !== null;
    }

    vfunc_paint(paintContext) {
        const rects = this.rects();
        if (this._under) {
            const framebuffer = paintContext.get_framebuffer();
            for (const r of rects) {
                framebuffer.push_rectangle_clip(r[0], r[1], r[0] + r[2], r[1] + r[3]);
                this._under.paint(paintContext);
                framebuffer.pop_clip();
            }
        }
        if (this._picture && rects.length > 0) {
            // Each rect shows its part of the picture: drawn as textured rects rather than cut
            // out of a picture actor, for the same reason the sheet is not cut to its frame.
            const [width, height] = this._size;
            const opacity = this.get_paint_opacity() / 255;
            // A picture of the frame's size on a monitor drawn at the stage's own scale takes
            // each pixel as it is, the cheapest draw; one scaled is smoothed.
            const [pictureWidth, pictureHeight] = this._pictureSize || [0, 0];
            const filter = pictureWidth === width && pictureHeight === height &&
                this.get_resource_scale() === 1
                ? Clutter.ScalingFilter.NEAREST : Clutter.ScalingFilter.LINEAR;
            // White at the paint's opacity, straight: the node premultiplies it.
            const node = new Clutter.TextureNode(this._picture, actorColor([1, 1, 1, opacity]),
                filter, filter);
            for (const r of rects) {
                node.add_texture_rectangle(Clutter.ActorBox.new(r[0], r[1], r[0] + r[2], r[1] + r[3]),
                    r[0] / width, r[1] / height, (r[0] + r[2]) / width, (r[1] + r[3]) / height);
            }
            node.paint(paintContext);
        }
        if (this._color && rects.length > 0) {
            // The Shell draws the sheet at every frame of a drag: the colour and the boxes are
            // made again only when they change.
            const painted = this._painted;
            const opacity = this.get_paint_opacity();
            if (painted.color !== this._color || painted.opacity !== opacity) {
                const [red, green, blue, alpha] = this._color;
                painted.paint = actorColor([red, green, blue, alpha * opacity / 255]);
                painted.color = this._color;
                painted.opacity = opacity;
            }
            if (painted.rects !== rects) {
                painted.rects = rects;
                painted.boxes = rects.map(r => Clutter.ActorBox.new(r[0], r[1], r[0] + r[2], r[1] + r[3]));
            }
            const node = new Clutter.ColorNode(painted.paint);
            for (const box of painted.boxes)
                node.add_rectangle(box);
            node.paint(paintContext);
        }
    }
});

// Blur background's frost: what lies under the panel on its monitor (the desktop, the windows,
// the panels of ours below), seen through clones and blurred as an actor of its own. The
// Shell's blur keeps such a blur from one frame to the next while nothing under it changed,
// so the frost is worked out once for the whole panel and again only when what it shows
// changes, however often it is drawn or its holes move; and only what lies on its own monitor
// counts, so that a window dragged on another leaves it be.
class Frost {
    constructor(width, height) {
        this.actor = new Clutter.Actor({reactive: false, width, height, clip_to_allocation: true});
        const blur = new Shell.BlurEffect({mode: Shell.BlurMode.ACTOR, brightness: 1});
        // The radius was called sigma, half as much, before Shell 46.
        if ('radius' in blur)
            blur.radius = FROST_RADIUS;
        else
            blur.sigma = FROST_RADIUS / 2;
        this.actor.add_effect_with_name('lumenveil-blur', blur);
        this.sources = [];
        this.clones = [];
        this.origin = [0, 0];
    }

    // `frame`: the panel's on the stage; `panels`: the groups of our panels below this one
    // there, bottom to top; `leftOut`: an actor not to show (null for none).
    show(frame, panels, leftOut) {
        const sources = [...shownWithin(global.window_group, frame), ...panels]
            .filter(s => s !== leftOut);
        const origin = [frame[0], frame[1]];
        if (sources.length === this.sources.length && sources.every((s, i) => s === this.sources[i]) &&
            origin[0] === this.origin[0] && origin[1] === this.origin[1])
            return;
        this.clones.forEach(c => c.destroy());
        this.sources = sources;
        this.origin = origin;
        this.clones = sources.map(source => {
            // Where the source's parent lies on the panel: the clone follows the source there.
            const [px, py] = stagePosition(source.get_parent());
            const clone = new Clutter.Clone({source, reactive: false});
            for (const [coordinate, offset] of [[Clutter.BindCoordinate.X, px - origin[0]],
                [Clutter.BindCoordinate.Y, py - origin[1]], [Clutter.BindCoordinate.SIZE, 0]])
                clone.add_constraint(new Clutter.BindConstraint({source, coordinate, offset}));
            this.actor.add_child(clone);
            return clone;
        });
    }
}

// Where an actor's corner lies on the stage, through its parents' places.
function stagePosition(actor) {
    let x = 0, y = 0;
    for (let a = actor; a && a !== global.stage; a = a.get_parent()) {
        const [ax, ay] = a.get_position();
        x += ax;
        y += ay;
    }
    return [x, y];
}

// The actors under `parent` that show something within `frame` (stage coordinates), bottom to
// top: a group without a size of its own (the window group, the desktop's) stands for its
// children, since a clone of it would be scaled to nothing.
function shownWithin(parent, frame) {
    const shown = [];
    for (const child of parent.get_children()) {
        if (!child.visible)
            continue;
        const [width, height] = child.get_size();
        if ((width <= 0 || height <= 0) && child.get_n_children() > 0) {
            shown.push(...shownWithin(child, frame));
            continue;
        }
        const [x, y] = stagePosition(child);
        if (x < frame[0] + frame[2] && frame[0] < x + width &&
            y < frame[1] + frame[3] && frame[1] < y + height)
            shown.push(child);
    }
    return shown;
}

// One panel: a group at its frame holding the sheet that shows the panel's colour, or its
// picture over the whole frame, in its rects; a blurring panel's frost lies under its colour.
class PanelActor {
    // `panels`: every panel there is (a map), among which this one takes its kind's place.
    constructor(layer, kind, panels) {
        this.layer = layer;
        this.panels = panels;
        this.rank = STACKING.indexOf(kind);
        this.group = new Clutter.Actor({reactive: false, visible: false});
        this.putInLayer();
        this.sheet = new Sheet();
        this.group.add_child(this.sheet);
        // What the sheet shows under its colour: a picture, a frost, or nothing.
        this.under = null;
        this.frost = null;
        this.look = null;
        this.state = {};
        this.frame = null;
        this.lookOf = null;
        this.shown = false;
        this.pictureContent = null;
        this.destroyed = false;
    }

    // In its kind's place among the panels of its layer: one made anew goes there, not above
    // every other.
    putInLayer() {
        const higher = [...this.panels.values()].filter(p => p !== this && p.rank > this.rank)
            .map(p => p.group);
        const lowestHigher = this.layer.get_children().find(c => higher.includes(c));
        if (this.group.get_parent())
            this.group.get_parent().remove_child(this.group);
        if (lowestHigher)
            this.layer.insert_child_below(this.group, lowestHigher);
        else
            this.layer.add_child(this.group);
    }

    // Just above its window among the windows, as the border lies on X11; in its layer without
    // one. Mutter restacks only the windows, which leaves an actor of ours above them all: this
    // runs again at every restacking.
    place() {
        const actor = windowActorOf(this.state.above);
        if (!actor) {
            if (this.group.get_parent() !== this.layer)
                this.putInLayer();
            return;
        }
        if (this.group.get_parent() !== global.window_group) {
            this.group.get_parent().remove_child(this.group);
            global.window_group.add_child(this.group);
        }
        global.window_group.set_child_above_sibling(this.group, actor);
    }

    update(state) {
        const frame = numbers(state.frame, 4) || [0, 0, 0, 0];
        // A drag's every step changes the rects alone: the rest is left as it is.
        if (!this.frame || !sameRects([frame], [this.frame])) {
            const width = Math.max(frame[2], 0), height = Math.max(frame[3], 0);
            this.group.set_position(frame[0], frame[1]);
            this.group.set_size(width, height);
            this.sheet.resize(width, height);
            if (this.under)
                this.under.set_size(width, height);
            this.frame = frame;
        }
        this.state = state;
        this.place();
        const lookOf = JSON.stringify([state.color, state.picture, !!state.blur, frame[2], frame[3]]);
        if (lookOf !== this.lookOf) {
            this.lookOf = lookOf;
            this.setLook(frame, !!state.blur);
        }
        this.sheet.setRects(rectsOf(state.rects));
        if (state.alpha !== undefined)
            this.setAlpha(state);
        if (this.shown !== !!state.shown) {
            this.shown = !!state.shown;
            this.group.visible = this.shown;
        }
    }

    // The rects Lumenveil gave for the focus of the window of that id; null for none.
    rectsAtFocus(id) {
        for (const set of Array.isArray(this.state.onFocus) ? this.state.onFocus : []) {
            if (set && Array.isArray(set.windows) && set.windows.some(w => String(w) === id))
                return rectsOf(set.rects);
        }
        return null;
    }

    // What the sheet shows: its colour; its picture; or a frost under its colour.
    setLook(frame, blur) {
        const color = numbers(this.state.color, 4);
        const picture = typeof this.state.picture === 'string' ? this.state.picture : '';
        const look = blur ? 'frost' : !color && picture ? picture : '';
        this.sheet.setColor(color);
        if (look === this.look)
            return;
        this.look = look;
        const width = Math.max(frame[2], 0), height = Math.max(frame[3], 0);
        this.frost = blur ? new Frost(width, height) : null;
        this.under = this.frost ? this.frost.actor : null;
        this.sheet.setUnder(this.under);
        this.sheet.setPicture(null);
        this.pictureContent = null;
        if (!blur && look)
            this.readPicture(look);
    }

    // Reads the picture off the main loop and shows it, unless another look came meanwhile. One
    // that cannot be read shows nothing, as a picture the Shell cannot read would.
    readPicture(path) {
        const look = this.look;
        const current = () => !this.destroyed && this.look === look;
        Gio.File.new_for_path(path).read_async(GLib.PRIORITY_DEFAULT, null, (file, opened) => {
            let stream;
            try {
                stream = file.read_finish(opened);
            } catch (e) {
                return;
            }
            GdkPixbuf.Pixbuf.new_from_stream_async(stream, null, (source, read) => {
                let pixbuf = null;
                try {
                    pixbuf = GdkPixbuf.Pixbuf.new_from_stream_finish(read);
                } catch (e) {
                    pixbuf = null;
                }
                stream.close_async(GLib.PRIORITY_DEFAULT, null, null);
                if (!pixbuf || !current())
                    return;
                const content = St.ImageContent.new_with_preferred_size(pixbuf.width, pixbuf.height);
                const pixels = [pixbuf.read_pixel_bytes(), pixbuf.has_alpha
                    ? Cogl.PixelFormat.RGBA_8888 : Cogl.PixelFormat.RGB_888,
                pixbuf.width, pixbuf.height, pixbuf.rowstride];
                try {
                    // The content was Clutter's image, which takes the pixels alone; the Shell's
                    // own takes Cogl's context with them.
                    if (Clutter.Image && content instanceof Clutter.Image)
                        content.set_bytes(...pixels);
                    else
                        setBytesWithContext(content, pixels);
                } catch (e) {
                    return;
                }
                // The content holds the texture the sheet draws.
                this.pictureContent = content;
                this.sheet.setPicture(content.get_texture(), [pixbuf.width, pixbuf.height]);
            });
        });
    }

    // A frost shows what lies under the panel: the windows (the desktop among them) and the
    // panels of ours below it on its monitor. `moving`: a window being moved (dragged) in the
    // holes, which the frost leaves out while it moves, so that the frost need not be worked
    // out again at every step (all it loses is the window's glow on the glass by the hole).
    showFrost(moving = null) {
        if (!this.frost)
            return;
        const frame = numbers(this.state.frame, 4) || [0, 0, 0, 0];
        const overlaps = p => {
            const f = numbers(p.state.frame, 4);
            return f && f[0] < frame[0] + frame[2] && frame[0] < f[0] + f[2] &&
                f[1] < frame[1] + frame[3] && frame[1] < f[1] + f[3];
        };
        const lower = [...this.panels.values()].filter(p => p.layer === this.layer &&
            p.rank < this.rank && p.group.visible && overlaps(p)).map(p => p.group);
        this.frost.show(frame, this.layer.get_children().filter(c => lower.includes(c)),
            moving && this.inHoles(moving) ? moving.get_compositor_private() : null);
    }

    // Whether the window's frame lies in the panel's holes, all but a sliver: a window dragged
    // leads its hole by a frame.
    inHoles(window) {
        const frame = numbers(this.state.frame, 4);
        if (!frame)
            return false;
        const r = window.get_frame_rect();
        const area = r.width * r.height;
        const covered = regionOf(this.sheet.rects());
        covered.intersectRectangle({x: Math.round(r.x - frame[0]), y: Math.round(r.y - frame[1]),
            width: r.width, height: r.height});
        let shown = 0;
        for (let i = 0; i < covered.numRectangles(); i++) {
            const c = covered.getRectangle(i);
            shown += c.width * c.height;
        }
        return area > 0 && shown < area / 10;
    }

    setAlpha(state) {
        const alpha = Math.min(Math.max(Number(state.alpha) || 0, 0), 1);
        // On the sheet, not the group: see Sheet.vfunc_has_overlaps.
        this.sheet.remove_all_transitions();
        this.sheet.opacity = Math.round(alpha * 255);
        const fade = state.fade;
        if (fade && Number.isFinite(Number(fade.to)) && Number(fade.ms) > 0) {
            this.sheet.ease({
                opacity: Math.round(Math.min(Math.max(Number(fade.to), 0), 1) * 255),
                duration: Number(fade.ms),
                mode: Clutter.AnimationMode.EASE_IN_OUT_QUAD,
            });
        }
    }

    // Moves the hole to the window just focused, until Lumenveil's answer comes.
    cutAround(rect) {
        const frame = numbers(this.state.frame, 4);
        if (!frame || !this.state.shown)
            return;
        const x1 = Math.max(rect.x - frame[0], 0), y1 = Math.max(rect.y - frame[1], 0);
        const x2 = Math.min(rect.x + rect.width - frame[0], frame[2]);
        const y2 = Math.min(rect.y + rect.height - frame[1], frame[3]);
        if (x2 <= x1 || y2 <= y1) {
            this.sheet.setRects([[0, 0, frame[2], frame[3]]]);
            return;
        }
        const rects = [[0, 0, frame[2], y1], [0, y1, x1, y2 - y1],
            [x2, y1, frame[2] - x2, y2 - y1], [0, y2, frame[2], frame[3] - y2]];
        this.sheet.setRects(rects.filter(r => r[2] > 0 && r[3] > 0));
    }

    destroy() {
        this.destroyed = true;
        this.group.destroy();
    }
}

class Lumenveil {
    constructor() {
        this._exported = null;
        this._nameId = 0;
    }

    enable() {
        this._panels = new Map();
        this._client = null;
        this._clientWatch = 0;
        this._watching = false;
        this._signals = [];
        this._windowSignals = new Map();
        // What stays of each followed window's report (_description), by the window, and
        // the windows bottom to top while none comes, goes or is restacked.
        this._described = new Map();
        this._stacking = null;
        // The last report, each window's place in it, and the windows moved since (_reportSoon).
        this._lastReport = null;
        this._reportedAt = new Map();
        this._movedSince = new Set();
        this._wholeReport = false;
        this._accelerators = new Map();
        this._reportLater = 0;
        this._pointerOutput = null;
        this._frostLater = 0;
        // The focused window while it moves, and the wait for it to be still.
        this._moving = null;
        this._stillTimer = 0;

        // Over the windows, under the top bar, the notifications and the popups.
        this._over = new Clutter.Actor({reactive: false});
        Main.layoutManager.uiGroup.insert_child_above(this._over, global.window_group);
        // Over the background, under every window.
        this._under = new Clutter.Actor({reactive: false});
        Main.layoutManager._backgroundGroup.add_child(this._under);
        // Over everything: the strength display.
        this._top = new Clutter.Actor({reactive: false});
        Main.layoutManager.uiGroup.add_child(this._top);

        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._exported.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);

        this._connect(Main.overview, 'showing', () => this._showLayers());
        this._connect(Main.overview, 'hidden', () => this._showLayers());
        this._connect(global.display, 'notify::focus-window', () => this._focusChanged());
        this._connect(global.display, 'restacked', () => {
            this._panels.forEach(p => p.place());
            this._frostsSoon();
        });
        for (const signal of childSignals())
            this._connect(global.window_group, signal, () => this._frostsSoon());
        this._connect(global.display, 'accelerator-activated', (d, action) => this._accelerator(action));
        this._showLayers();
    }

    disable() {
        this._endClient();
        if (this._frostLater)
            cancelBeforeRedraw(this._frostLater);
        this._frostLater = 0;
        if (this._stillTimer)
            GLib.source_remove(this._stillTimer);
        this._stillTimer = 0;
        this._moving = null;
        this._signals.forEach(([object, id]) => object.disconnect(id));
        this._signals = [];
        if (this._nameId)
            Gio.bus_unown_name(this._nameId);
        this._nameId = 0;
        if (this._exported)
            this._exported.unexport();
        this._exported = null;
        this._over.destroy();
        this._under.destroy();
        this._top.destroy();
    }

    get Version() {
        return VERSION;
    }

    // The client's calls. Anyone may say hello; only the client may do the rest.

    HelloAsync([version], invocation) {
        if (version !== VERSION) {
            invocation.return_dbus_error(`${IFACE}.Error.Version`,
                `this extension speaks version ${VERSION}, Lumenveil version ${version}`);
            return;
        }
        const sender = invocation.get_sender();
        if (this._client && this._client !== sender) {
            invocation.return_dbus_error(`${IFACE}.Error.Busy`, 'another Lumenveil draws here');
            return;
        }
        if (!this._client) {
            this._client = sender;
            this._clientWatch = Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
                Gio.BusNameWatcherFlags.NONE, null, () => this._endClient());
        }
        invocation.return_value(new GLib.Variant('(us)', [VERSION, Config.PACKAGE_VERSION]));
    }

    WatchAsync([on], invocation) {
        if (!this._fromClient(invocation))
            return;
        this._setWatching(on);
        invocation.return_value(null);
    }

    ReportAsync(params, invocation) {
        if (!this._fromClient(invocation))
            return;
        invocation.return_value(new GLib.Variant('(s)', [JSON.stringify(this._report())]));
    }

    ApplyAsync([json], invocation) {
        if (!this._fromClient(invocation))
            return;
        let changes;
        try {
            changes = JSON.parse(json);
        } catch (e) {
            invocation.return_dbus_error(`${IFACE}.Error.Form`, `not JSON: ${e.message}`);
            return;
        }
        this._apply(changes);
        invocation.return_value(null);
    }

    SetShortcutsAsync([json], invocation) {
        if (!this._fromClient(invocation))
            return;
        let wanted;
        try {
            wanted = JSON.parse(json);
        } catch (e) {
            invocation.return_dbus_error(`${IFACE}.Error.Form`, `not JSON: ${e.message}`);
            return;
        }
        invocation.return_value(new GLib.Variant('(s)', [JSON.stringify(this._setShortcuts(wanted))]));
    }

    _fromClient(invocation) {
        if (this._client && invocation.get_sender() === this._client)
            return true;
        invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
            'only the Lumenveil that said hello may call this');
        return false;
    }

    // The client went: nothing of its stays.
    _endClient() {
        if (this._clientWatch)
            Gio.bus_unwatch_name(this._clientWatch);
        this._clientWatch = 0;
        this._client = null;
        this._setWatching(false);
        this._setShortcuts({});
        this._panels.forEach(p => p.destroy());
        this._panels.clear();
    }

    _connect(object, signal, handler) {
        this._signals.push([object, object.connect(signal, handler)]);
    }

    // Drawing.

    _showLayers() {
        this._over.visible = !Main.overview.visible;
        this._under.visible = !Main.overview.visible;
    }

    _apply(changes) {
        if (!changes || typeof changes !== 'object')
            return;
        for (const id of Array.isArray(changes.removed) ? changes.removed : []) {
            const panel = this._panels.get(id);
            if (panel)
                panel.destroy();
            this._panels.delete(id);
        }
        for (const state of Array.isArray(changes.panels) ? changes.panels : []) {
            if (!state || typeof state.id !== 'number')
                continue;
            let panel = this._panels.get(state.id);
            if (!panel) {
                const layer = state.kind === 'hud' ? this._top
                    : OVER_WINDOWS.has(state.kind) ? this._over : this._under;
                panel = new PanelActor(layer, state.kind, this._panels);
                this._panels.set(state.id, panel);
            }
            panel.update(state);
        }
        // A panel below a frost came, went or showed: the frost shows what lies under it.
        this._panels.forEach(p => p.showFrost(this._moving));
    }

    // Runs as the Shell changes the focus, before it draws the frame that shows the change.
    _focusChanged() {
        const w = global.display.focus_window;
        if (w) {
            const id = String(w.get_stable_sequence());
            // For a window Lumenveil has not described yet, the Focus tint's hole moves to it.
            const frame = kindOf(w) === 'normal' || kindOf(w) === 'dialog'
                ? w.get_frame_rect() : null;
            this._panels.forEach(p => {
                if (!p.state.shown)
                    return;
                const rects = p.rectsAtFocus(id);
                if (rects)
                    p.sheet.setRects(rects);
                else if (p.state.kind === 'focus' && frame)
                    p.cutAround(frame);
            });
        }
        this._reportSoon();
    }

    // Windows.

    _setWatching(on) {
        if (on === this._watching)
            return;
        this._watching = on;
        if (!on) {
            this._windowSignals.forEach((ids, w) => ids.forEach(id => w.disconnect(id)));
            this._windowSignals.clear();
            this._described.clear();
            this._stacking = null;
            this._lastReport = null;
            this._movedSince.clear();
            (this._watchSignals || []).forEach(([object, id]) => object.disconnect(id));
            this._watchSignals = [];
            if (this._reportLater)
                cancelBeforeRedraw(this._reportLater);
            this._reportLater = 0;
            return;
        }
        const watch = (object, signal, handler) => {
            this._watchSignals.push([object, object.connect(signal, handler)]);
        };
        this._watchSignals = [];
        const restacked = () => {
            this._stacking = null;
            this._reportSoon();
        };
        watch(global.display, 'window-created', (d, w) => {
            this._follow(w);
            restacked();
        });
        watch(global.display, 'restacked', restacked);
        for (const signal of childSignals())
            watch(global.window_group, signal, restacked);
        watch(global.workspace_manager, 'active-workspace-changed', () => this._reportSoon());
        watch(Main.overview, 'showing', () => this._reportSoon());
        watch(Main.overview, 'hidden', () => this._reportSoon());
        watch(Main.layoutManager, 'monitors-changed', () => this._reportSoon());
        watch(cursorTracker(), 'position-invalidated', () => this._pointerMoved());
        global.get_window_actors().forEach(a => this._follow(a.meta_window));
        this._reportSoon();
    }

    // The pointer moves at every frame: a report goes only when it has passed onto another
    // monitor.
    _pointerMoved() {
        const [x, y] = global.get_pointer();
        const o = this._pointerOutput;
        if (o && x >= o.x && x < o.x + o.width && y >= o.y && y < o.y + o.height)
            return;
        const now = pointerOutput();
        if (!o || !now || now.x !== o.x || now.y !== o.y || now.width !== o.width ||
            now.height !== o.height)
            this._reportSoon();
    }

    _follow(w) {
        if (!w || this._windowSignals.has(w))
            return;
        const ids = ['notify::minimized', 'notify::above', 'notify::fullscreen',
            'workspace-changed', 'notify::title', 'notify::on-all-workspaces', 'notify::wm-class',
            'notify::window-type']
            .map(signal => w.connect(signal, () => {
                this._described.delete(w);
                this._reportSoon();
            }));
        // A window moved onto a monitor, or off it, changes what that monitor's frost shows.
        ids.push(...['position-changed', 'size-changed'].map(signal => w.connect(signal, () => {
            this._reportSoon(w);
            this._moved(w);
        })));
        ids.push(w.connect('notify::minimized', () => this._frostsSoon()));
        ids.push(w.connect('unmanaged', () => {
            const own = this._windowSignals.get(w);
            if (own)
                own.forEach(id => w.disconnect(id));
            this._windowSignals.delete(w);
            this._described.delete(w);
            this._stacking = null;
            this._reportSoon();
        }));
        this._windowSignals.set(w, ids);
    }

    // The focused window moved: it counts as moving until it has been still for a moment. Only
    // a frost minds, and a drag's every step comes here: without one nothing is done.
    _moved(w) {
        if (!this._hasFrost())
            return;
        if (w === global.display.focus_window) {
            this._moving = w;
            if (this._stillTimer)
                GLib.source_remove(this._stillTimer);
            this._stillTimer = GLib.timeout_add(GLib.PRIORITY_DEFAULT, STILL_AFTER_MS, () => {
                this._stillTimer = 0;
                this._moving = null;
                this._frostsSoon();
                return GLib.SOURCE_REMOVE;
            });
        }
        this._frostsSoon();
    }

    // The frosts look again at what lies under them, once before the next frame.
    _hasFrost() {
        for (const p of this._panels.values()) {
            if (p.frost)
                return true;
        }
        return false;
    }

    _frostsSoon() {
        if (this._frostLater || !this._hasFrost())
            return;
        this._frostLater = beforeRedraw(() => {
            this._frostLater = 0;
            this._panels.forEach(p => p.showFrost(this._moving));
            return GLib.SOURCE_REMOVE;
        });
    }

    // `moved`: a window that moved or was resized, where nothing else changed; null for any
    // other change.
    _reportSoon(moved = null) {
        if (!this._watching)
            return;
        if (moved)
            this._movedSince.add(moved);
        else
            this._wholeReport = true;
        if (this._reportLater)
            return;
        this._reportLater = beforeRedraw(() => {
            this._reportLater = 0;
            const report = this._wholeReport ? this._report() : this._movedReport();
            this._wholeReport = false;
            this._movedSince.clear();
            if (this._watching && this._exported) {
                this._exported.emit_signal('Windows', GLib.Variant.new_tuple(
                    [GLib.Variant.new_string(JSON.stringify(report))]));
            }
            return GLib.SOURCE_REMOVE;
        });
    }

    // The last report with the frames of the windows moved since: a drag's every frame reports.
    _movedReport() {
        const last = this._lastReport;
        if (!last)
            return this._report();
        for (const w of this._movedSince) {
            const entry = last.windows[this._reportedAt.get(w)];
            if (!entry)
                return this._report();
            const r = w.get_frame_rect();
            Object.assign(entry, {x: r.x, y: r.y, width: r.width, height: r.height});
        }
        return last;
    }

    _report() {
        const workspace = global.workspace_manager.get_active_workspace();
        // The windows bottom to top, the same while one moves.
        if (!this._stacking) {
            this._stacking = global.display.sort_windows_by_stacking(
                global.get_window_actors().map(a => a.meta_window).filter(w => w));
        }
        const windows = this._stacking;
        const focus = global.display.focus_window;
        this._pointerOutput = pointerOutput();
        this._reportedAt = new Map(windows.map((w, i) => [w, i]));
        this._lastReport = {
            version: VERSION,
            pointerOutput: this._pointerOutput,
            active: focus ? String(focus.get_stable_sequence()) : '',
            space: String(workspace ? workspace.index() : 0),
            overview: Main.overview.visible,
            windows: windows.map(w => {
                const r = w.get_frame_rect();
                return {
                    ...this._description(w),
                    x: r.x, y: r.y, width: r.width, height: r.height,
                    shown: !w.minimized && w.showing_on_its_workspace() &&
                        (w.is_on_all_workspaces() || w.get_workspace() === workspace),
                };
            }),
        };
        return this._lastReport;
    }

    // What a report says of a window that stays while it moves: its id, application, process,
    // caption, kind, keeping above and full screen, looked up again once one of them may have
    // changed. A drag's every frame sends a report.
    _description(w) {
        let description = this._described.get(w);
        if (!description) {
            description = {id: String(w.get_stable_sequence()), appId: appIdOf(w),
                pid: w.get_pid(), caption: w.get_title() || '', kind: kindOf(w),
                keepAbove: w.is_above(), fullScreen: w.is_fullscreen()};
            // The Shell may learn a window's application later: a window without one yet is
            // looked at again.
            if (description.appId && this._windowSignals.has(w))
                this._described.set(w, description);
        }
        return description;
    }

    // Shortcuts.

    _setShortcuts(wanted) {
        this._accelerators.forEach((name, action) => {
            global.display.ungrab_accelerator(action);
            Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NONE);
        });
        this._accelerators.clear();
        const answer = {};
        for (const [name, accelerator] of Object.entries(wanted || {})) {
            if (typeof accelerator !== 'string')
                continue;
            const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.NONE);
            if (action === Meta.KeyBindingAction.NONE) {
                answer[name] = 'taken';
                continue;
            }
            Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action),
                Shell.ActionMode.NORMAL | Shell.ActionMode.OVERVIEW | Shell.ActionMode.POPUP);
            this._accelerators.set(action, name);
            answer[name] = 'ok';
        }
        return answer;
    }

    _accelerator(action) {
        const name = this._accelerators.get(action);
        if (name !== undefined && this._exported)
            this._exported.emit_signal('Shortcut', new GLib.Variant('(s)', [name]));
    }
}

// @export-legacy
function init() {
    return new Lumenveil();
}
// @export-modules
export default class LumenveilExtension extends Extension {
    enable() {
        this._lumenveil = new Lumenveil();
        this._lumenveil.enable();
    }

    disable() {
        this._lumenveil.disable();
        this._lumenveil = null;
    }
}
// @end
