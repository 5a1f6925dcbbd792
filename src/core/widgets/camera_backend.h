#pragma once

// Between the code scanner and the camera module (camera_module.cpp, built apart as
// "ovra_camera" and loaded on first use through core/platform/modules.h): the device camera
// and the QR reader, which bring Qt Multimedia and ZXing with them. Only Qt's types and this
// header cross between the two.

#include <functional>

#include <QImage>
#include <QStringList>

namespace ovra::ui::camera {

// The back camera (any camera when none faces back). Callbacks come on the thread that made it.
class Backend {
public:
    struct Events {
        std::function<void(const QImage&)> frame;
        std::function<void()> unavailable; // no camera, or the camera failed
        std::function<void()> stateChanged;
    };
    virtual ~Backend() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual bool hasTorch() const = 0;
    virtual bool isTorchOn() const = 0;
    virtual void setTorch(bool on) = 0;
};

// The module's entry points.
inline constexpr char kModule[] = "camera";
inline constexpr char kCreate[] = "ovraCreateCamera";
using Create = Backend* (*)(Backend::Events events);
// The texts of the QR codes of an image, in the order they are found; safe from any thread.
inline constexpr char kReadQrCodes[] = "ovraReadQrCodes";
using ReadQrCodes = void (*)(const QImage& image, QStringList* texts);

} // namespace ovra::ui::camera
