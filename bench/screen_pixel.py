'''One pixel of an X screen, read with XGetImage through libX11 (well under a millisecond a look):
the benchmarks see a window's first frame, or its going, by a pixel where it shows changing.'''

import ctypes

_x11 = ctypes.CDLL('libX11.so.6')
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XGetPixel.restype = ctypes.c_ulong
_x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x11.XDestroyImage.argtypes = [ctypes.c_void_p]
_ALL_PLANES, _Z_PIXMAP = 0xFFFFFFFF, 2


class ScreenPixels:
    def __init__(self, display_name):
        self._display = _x11.XOpenDisplay(display_name.encode())
        if not self._display:
            raise RuntimeError(f'cannot open the display {display_name}')
        self._root = _x11.XDefaultRootWindow(self._display)

    def at(self, x, y):
        image = _x11.XGetImage(self._display, self._root, x, y, 1, 1, _ALL_PLANES, _Z_PIXMAP)
        value = _x11.XGetPixel(image, 0, 0)
        _x11.XDestroyImage(image)
        return value
