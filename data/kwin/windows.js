// Lumenveil's window reporter. KWin runs it (Lumenveil loads it over KWin's scripting D-Bus
// interface at start and unloads it at exit), because a Wayland program outside the compositor
// cannot list windows nor see the pointer. It tells Lumenveil about every window each time one
// comes, goes, moves, changes state or gets the focus, when the desktop or activity changes, and
// when the pointer passes onto another output.
//
// Interface, version 1: KWin calls
//   service com.quillmoor.lumenveil, object /KWinWindows,
//   interface com.quillmoor.lumenveil.KWinWindows1, method report(s json)
// where the text is one JSON object:
//   {"version": 1, "active": "<id or empty>", "space": "<current desktop>/<activity>",
//    "windows": [{"id": "<KWin's internal id>", "appId": "<desktop file name or class>",
//                 "pid": N, "caption": "...", "x": N, "y": N, "width": N, "height": N,
//                 "kind": "normal" | "dialog" | "utility" | "dock" | "desktop" | "shell" |
//                         "other",
//                 "keepAbove": bool, "fullScreen": bool,
//                 "shown": bool}, ...],
//    "pointerOutput": {"x": N, "y": N, "width": N, "height": N}}
// "windows" holds every window KWin manages, in stacking order from the bottom to the top;
// "shown" says whether it is on the current desktop and activity and not minimised.
// "pointerOutput" is the output under the pointer: the display a person works on, whatever
// docks, panels or windows kept above lie on the others. Frames are in KWin's global coordinates
// (logical pixels). A field added to this text is optional (Lumenveil reads a report without
// "pointerOutput", from an older script, as before it); any other change means a new version.

// Plasma 6 renamed the workspace's clients to windows, and gives outputs as objects where
// Plasma 5 numbers them; both forms are asked for, the newer first (Plasma 5.27 is tested on
// its own, 6.3 and the newest nested in sway).
var service = "com.quillmoor.lumenveil";
var path = "/KWinWindows";
var iface = "com.quillmoor.lumenveil.KWinWindows1";

function kindOf(c) {
    if (c.desktopWindow) {
        return "desktop";
    }
    if (c.dock) {
        return "dock";
    }
    // A layer-shell surface (our panels among them) is no window to anyone: it cannot be moved,
    // sized or switched to.
    if (!c.moveable && !c.resizeable && c.skipSwitcher && c.skipTaskbar && !c.fullScreen) {
        return "shell";
    }
    if (c.normalWindow) {
        return "normal";
    }
    if (c.dialog) {
        return "dialog";
    }
    if (c.utility || c.toolbar || c.menu || c.splash) {
        return "utility";
    }
    return "other";
}

function allWindows() {
    return workspace.windowList ? workspace.windowList() : workspace.clientList();
}

function activeWindow() {
    return workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
}

// Plasma 6 gives desktops as objects, a window a list of them; Plasma 5 numbers them.
function desktopName() {
    var current = workspace.currentDesktop;
    return typeof current === "object" && current ? String(current.id) : String(current);
}

function onCurrentDesktop(c) {
    if (c.onAllDesktops) {
        return true;
    }
    if (c.desktops !== undefined && typeof workspace.currentDesktop === "object") {
        return c.desktops.indexOf(workspace.currentDesktop) >= 0;
    }
    return c.desktop === workspace.currentDesktop;
}

// Connects where the signal exists under this version's name.
function on(signal, handler) {
    if (signal) {
        signal.connect(handler);
    }
}

function shown(c) {
    if (c.minimized || !onCurrentDesktop(c)) {
        return false;
    }
    var activities = c.activities;
    if (activities && activities.length > 0 && workspace.currentActivity &&
        activities.indexOf(workspace.currentActivity) < 0) {
        return false;
    }
    return true;
}

function describe(c) {
    var frame = c.frameGeometry;
    return {
        id: String(c.internalId),
        appId: String(c.desktopFileName || c.resourceClass || ""),
        pid: c.pid,
        caption: String(c.caption || ""),
        x: Math.round(frame.x),
        y: Math.round(frame.y),
        width: Math.round(frame.width),
        height: Math.round(frame.height),
        kind: kindOf(c),
        keepAbove: !!c.keepAbove,
        fullScreen: !!c.fullScreen,
        shown: shown(c),
        stacking: c.stackingOrder
    };
}

// The output under the pointer, as last reported.
var pointerOutput = null;

function outputUnderPointer() {
    var at = workspace.cursorPos;
    var output = workspace.screenAt(at);
    var area = output && typeof output === "object" ? output.geometry
        : workspace.clientArea(KWin.ScreenArea, at, workspace.currentVirtualDesktop);
    return {
        x: Math.round(area.x),
        y: Math.round(area.y),
        width: Math.round(area.width),
        height: Math.round(area.height)
    };
}

// The pointer moves at every frame: a report goes only when it has passed onto another output.
function pointerMoved() {
    var at = workspace.cursorPos;
    var o = pointerOutput;
    if (o && at.x >= o.x && at.x < o.x + o.width && at.y >= o.y && at.y < o.y + o.height) {
        return;
    }
    var now = outputUnderPointer();
    if (!o || now.x !== o.x || now.y !== o.y || now.width !== o.width || now.height !== o.height) {
        report(null);
    }
}

function report(gone) {
    var list = allWindows();
    var windows = [];
    for (var i = 0; i < list.length; ++i) {
        var c = list[i];
        if (c !== gone && !c.deleted && c.managed) {
            windows.push(describe(c));
        }
    }
    windows.sort(function (a, b) { return a.stacking - b.stacking; });
    for (var j = 0; j < windows.length; ++j) {
        delete windows[j].stacking;
    }
    var active = activeWindow();
    pointerOutput = outputUnderPointer();
    var text = JSON.stringify({
        version: 1,
        active: active && active !== gone ? String(active.internalId) : "",
        space: desktopName() + "/" + workspace.currentActivity,
        windows: windows,
        pointerOutput: pointerOutput
    });
    callDBus(service, path, iface, "report", text);
}

function watch(c) {
    var again = function () { report(null); };
    on(c.frameGeometryChanged, again);
    on(c.minimizedChanged, again);
    on(c.desktopChanged, again);
    on(c.desktopsChanged, again);
    on(c.activitiesChanged, again);
    on(c.stackingOrderChanged, again);
    on(c.fullScreenChanged, again);
    on(c.keepAboveChanged, again);
    on(c.captionChanged, again);
}

var existing = allWindows();
for (var k = 0; k < existing.length; ++k) {
    watch(existing[k]);
}
on(workspace.windowAdded || workspace.clientAdded, function (c) { watch(c); report(null); });
on(workspace.windowRemoved || workspace.clientRemoved, function (c) { report(c); });
on(workspace.windowActivated || workspace.clientActivated, function () { report(null); });
on(workspace.currentDesktopChanged, function () { report(null); });
on(workspace.currentActivityChanged, function () { report(null); });
on(workspace.cursorPosChanged, pointerMoved);
// Outputs plugged in, unplugged or moved.
on(workspace.virtualScreenGeometryChanged, function () { report(null); });
report(null);
