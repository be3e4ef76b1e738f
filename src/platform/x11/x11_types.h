// Xlib's handle types, declared without including Xlib, whose macros (None,
// True, Bool, Status...) clash with names of the platform boundary. Source
// files include the platform headers first and Xlib after them.
#pragma once

typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;
typedef unsigned long Atom;
