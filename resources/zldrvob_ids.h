// String ids of the resource library "_ZLDRVOB.LOC" (ids 0 to 36). The library
// serves them through FetchString; the host shows them as its labels.
#pragma once

#define IDS_DESKTOP_AREA 0
#define IDS_VIEWPORT 1
#define IDS_COLOR_PALETTE 2
#define IDS_COLORS_16 3
#define IDS_COLORS_256 4
#define IDS_COLORS_64K 5
#define IDS_COLORS_16M_24 6
#define IDS_COLORS_16M_32 7
#define IDS_PAN_LOCK 8
#define IDS_FAST_SCROLL 9
#define IDS_COLOR_ENABLE 10
#define IDS_ON 11
#define IDS_OFF 12
#define IDS_DISPLAY_DRIVER 13
#define IDS_DRIVER_ZOLVANE 14
#define IDS_DRIVER_STANDARD 15
#define IDS_MONITOR_LIMIT 16
#define IDS_BRAND 17
#define IDS_PROGRAM_FOLDER 18
#define IDS_HELP_FILE 19
#define IDS_NOT_FOUND 20
#define IDS_FEATURES 21
#define IDS_VIEWPORT_RECT 22
#define IDS_VOLUME 23
#define IDS_AUDIO 24
#define IDS_DRIVER_INFO 25
#define IDS_CHANGE_DONE 26
#define IDS_CHANGE_RESTART 27
#define IDS_CHANGE_FAILED 28
#define IDS_CHANGE_BADMODE 29
#define IDS_CHANGE_BADFLAGS 30
#define IDS_CHANGE_REGISTRY_ONLY 31
#define IDS_ZOOM_IN 32
#define IDS_ZOOM_OUT 33
#define IDS_ZOOM_LIMIT 34
#define IDS_PIXELS 35
#define IDS_PRODUCT_NAME 36
