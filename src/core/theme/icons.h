// Code points of the outline icons, named by what they stand for.
// Glyphs of Lucide 1.87.0 (assets/fonts/lucide.ttf, family "lucide", ISC licence).
// Written by scripts/make-icons, which checks every glyph against the font.
#pragma once

namespace ovra::icons {

// Family name the icon font registers under.
inline constexpr char fontFamily[] = "lucide";

// Navigation
inline constexpr char16_t dashboard = 0xE1C1; // layout-dashboard: home and direction dashboard
inline constexpr char16_t report = 0xE311;    // file-chart-column: management reports
inline constexpr char16_t route = 0xE53E;     // route: routes and fares
inline constexpr char16_t station = 0xE111;   // map-pin: stations, station filter and card
inline constexpr char16_t coach = 0xE4FB;     // bus-front: departures, coaches, a coach leaving
inline constexpr char16_t priceTag = 0xE17F;  // tag: rates
inline constexpr char16_t brokers = 0xE5C0;   // handshake: brokers
inline constexpr char16_t users = 0xE1A4;     // users: agents and teams
inline constexpr char16_t staff = 0xE617;     // id-card: drivers and conveyors, matricule
inline constexpr char16_t device = 0xE3A2;    // monitor-smartphone: authorised devices, this device
inline constexpr char16_t ticket = 0xE20F;    // ticket: ticket sales, tickets sold
inline constexpr char16_t history = 0xE1F5;   // history: sales history
inline constexpr char16_t search = 0xE151;    // search: search fields
inline constexpr char16_t boardingCheck = 0xE258; // scan-line: boarding control
inline constexpr char16_t parcel = 0xE129;        // package: mail counter, parcels
inline constexpr char16_t luggage = 0xE2CA;       // luggage: baggage and freight hold
inline constexpr char16_t cashDrawer = 0xE204;    // wallet: cash drawer
inline constexpr char16_t chart = 0xE2A3;         // chart-column: station reports and figures
inline constexpr char16_t parameters = 0xE29A;    // sliders-horizontal: direction parameters
inline constexpr char16_t settings = 0xE154;      // settings: settings
inline constexpr char16_t logout = 0xE10E;        // log-out: sign out

// Feedback and states
inline constexpr char16_t successCheck = 0xE226;   // circle-check: success toast, all done
inline constexpr char16_t errorAlert = 0xE077;     // circle-alert: error toast, danger alert
inline constexpr char16_t info = 0xE0F9;           // info: information alert
inline constexpr char16_t warning = 0xE193;        // triangle-alert: warning alert, control gap
inline constexpr char16_t connectionLost = 0xE1AF; // wifi-off: server unreachable
inline constexpr char16_t noNetwork = 0xE1AF;      // wifi-off: offline banner and receipt
inline constexpr char16_t connected = 0xE1AE;      // wifi: server reachable
inline constexpr char16_t retry = 0xE145;          // refresh-cw: retry, sending queued operations
inline constexpr char16_t overdue = 0xE62A;        // clock-alert: parcel waiting too long
inline constexpr char16_t locked = 0xE10B;         // lock: locked parcel

// Actions
inline constexpr char16_t close = 0xE1B2;       // x: close a sheet or page
inline constexpr char16_t clear = 0xE1B2;       // x: clear a search field
inline constexpr char16_t back = 0xE048;        // arrow-left: back link
inline constexpr char16_t send = 0xE049;        // arrow-right: submit a typed code
inline constexpr char16_t add = 0xE13D;         // plus: create or add an item
inline constexpr char16_t plus = 0xE13D;        // plus: count up
inline constexpr char16_t minus = 0xE11C;       // minus: count down
inline constexpr char16_t remove = 0xE18E;      // trash-2: remove a stop, draft or photo
inline constexpr char16_t edit = 0xE1F9;        // pencil: edit
inline constexpr char16_t save = 0xE14D;        // save: save a grid
inline constexpr char16_t copy = 0xE09E;        // copy: copy to the clipboard
inline constexpr char16_t printer = 0xE141;     // printer: print, reprint, test print
inline constexpr char16_t download = 0xE0B2;    // download: download a PDF
inline constexpr char16_t pdfReport = 0xE318;   // file-down: analysis report as PDF
inline constexpr char16_t spreadsheet = 0xE326; // file-spreadsheet: export to Excel
inline constexpr char16_t calendar = 0xE063;    // calendar: choose a period or day
inline constexpr char16_t time = 0xE087;        // clock: choose a time of day
inline constexpr char16_t moreActions = 0xE0B7; // ellipsis-vertical: menu of further actions
inline constexpr char16_t dropDown = 0xE06D;    // chevron-down: open a drop-down
inline constexpr char16_t openMarker = 0xE06F;  // chevron-right: open a row
inline constexpr char16_t cancel = 0xE051;      // ban: cancel a parcel
inline constexpr char16_t sendCode = 0xE575;    // message-square-text: send a new withdrawal code
inline constexpr char16_t unlock = 0xE10C;      // lock-open: unlock a parcel
inline constexpr char16_t backspace = 0xE0AE;   // delete: PIN pad backspace

// Pager
inline constexpr char16_t previousPage = 0xE06E; // chevron-left: previous page
inline constexpr char16_t nextPage = 0xE06F;     // chevron-right: next page, open the outbox
inline constexpr char16_t firstPage = 0xE072;    // chevrons-left: first page
inline constexpr char16_t lastPage = 0xE073;     // chevrons-right: last page

// Sale, seats and cash
inline constexpr char16_t person = 0xE19F;     // user: passenger name
inline constexpr char16_t phone = 0xE133;      // phone: phone field, mobile money
inline constexpr char16_t banknotes = 0xE052;  // banknote: cash payment
inline constexpr char16_t seat = 0xE2C0;       // armchair: seat, free seats, fill rate
inline constexpr char16_t coachFront = 0xE89A; // steering-wheel: front of the coach on the seat map
inline constexpr char16_t routeArrow = 0xE049; // arrow-right: from origin to destination
inline constexpr char16_t routeSheet = 0xE086; // clipboard-list: departure route sheet
inline constexpr char16_t validateDeparture =
    0xE238; // flag-triangle-right: validate a departure, closed departure
inline constexpr char16_t income = 0xE204;        // wallet: takings
inline constexpr char16_t netIncome = 0xE191;     // trending-up: net after expenses
inline constexpr char16_t expenses = 0xE3D3;      // receipt: expenses
inline constexpr char16_t cashMovements = 0xE417; // arrow-right-left: cash movements
inline constexpr char16_t cashClosed = 0xE10B;    // lock: closed cash drawer

// Parcels and hold
inline constexpr char16_t newParcel = 0xE268;       // package-plus: new parcel
inline constexpr char16_t parcelLoaded = 0xE194;    // truck: parcel loaded on a coach
inline constexpr char16_t parcelArrived = 0xE60F;   // map-pin-check: parcel arrived at destination
inline constexpr char16_t parcelDelivered = 0xE266; // package-check: parcel delivered
inline constexpr char16_t parcelChecked = 0xE266;   // package-check: parcel seen aboard
inline constexpr char16_t parcelRefused = 0xE26A;   // package-x: parcel refused aboard
inline constexpr char16_t done = 0xE06C;            // check: finished step
inline constexpr char16_t camera = 0xE064;          // camera: take a photo
inline constexpr char16_t photo = 0xE0F6;           // image: show a photo
inline constexpr char16_t bluetooth = 0xE05C;       // bluetooth: Bluetooth receipt printer

// Boarding control and scanner
inline constexpr char16_t scan = 0xE258;       // scan-line: scan a ticket or label
inline constexpr char16_t scanCode = 0xE1DF;   // qr-code: scan field
inline constexpr char16_t boarded = 0xE1A0;    // user-check: passenger aboard, board without scan
inline constexpr char16_t notBoarded = 0xE1A3; // user-x: passenger still to board
inline constexpr char16_t people = 0xE1A4;     // users: passengers, staff, agents lists
inline constexpr char16_t notSeen = 0xE077;    // circle-alert: parcels not yet seen
inline constexpr char16_t resultOk = 0xE07C;   // circle-check-big: green check result
inline constexpr char16_t resultBalanceDue = 0xE077; // circle-alert: orange check result
inline constexpr char16_t resultRefused = 0xE084;    // circle-x: red check result
inline constexpr char16_t torch = 0xE0D3;            // flashlight: turn the torch on
inline constexpr char16_t torchOff = 0xE0D4;         // flashlight-off: turn the torch off
inline constexpr char16_t cameraOff = 0xE065;        // camera-off: camera unavailable

// Direction
inline constexpr char16_t agent = 0xE342;           // user-cog: agent form
inline constexpr char16_t deviceRequest = 0xE163;   // smartphone: device waiting for authorisation
inline constexpr char16_t authorizeDevice = 0xE1FF; // shield-check: authorise a device
inline constexpr char16_t revokeAccess = 0xE15A;    // shield-off: withdraw a device's access
inline constexpr char16_t insights = 0xE497;        // radar: analysis and control report
inline constexpr char16_t internalControl = 0xE1FE; // shield-alert: internal control report

// Every icon above: the bundled font holds these glyphs and no others.
inline constexpr char16_t all[] = {dashboard,
                                   report,
                                   route,
                                   station,
                                   coach,
                                   priceTag,
                                   brokers,
                                   users,
                                   staff,
                                   device,
                                   ticket,
                                   history,
                                   search,
                                   boardingCheck,
                                   parcel,
                                   luggage,
                                   cashDrawer,
                                   chart,
                                   parameters,
                                   settings,
                                   logout,
                                   successCheck,
                                   errorAlert,
                                   info,
                                   warning,
                                   connectionLost,
                                   noNetwork,
                                   connected,
                                   retry,
                                   overdue,
                                   locked,
                                   close,
                                   clear,
                                   back,
                                   send,
                                   add,
                                   plus,
                                   minus,
                                   remove,
                                   edit,
                                   save,
                                   copy,
                                   printer,
                                   download,
                                   pdfReport,
                                   spreadsheet,
                                   calendar,
                                   time,
                                   moreActions,
                                   dropDown,
                                   openMarker,
                                   cancel,
                                   sendCode,
                                   unlock,
                                   backspace,
                                   previousPage,
                                   nextPage,
                                   firstPage,
                                   lastPage,
                                   person,
                                   phone,
                                   banknotes,
                                   seat,
                                   coachFront,
                                   routeArrow,
                                   routeSheet,
                                   validateDeparture,
                                   income,
                                   netIncome,
                                   expenses,
                                   cashMovements,
                                   cashClosed,
                                   newParcel,
                                   parcelLoaded,
                                   parcelArrived,
                                   parcelDelivered,
                                   parcelChecked,
                                   parcelRefused,
                                   done,
                                   camera,
                                   photo,
                                   bluetooth,
                                   scan,
                                   scanCode,
                                   boarded,
                                   notBoarded,
                                   people,
                                   notSeen,
                                   resultOk,
                                   resultBalanceDue,
                                   resultRefused,
                                   torch,
                                   torchOff,
                                   cameraOff,
                                   agent,
                                   deviceRequest,
                                   authorizeDevice,
                                   revokeAccess,
                                   insights,
                                   internalControl};

} // namespace ovra::icons
