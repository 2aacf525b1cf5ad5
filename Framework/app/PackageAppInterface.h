// The script type "PackageApp", whose one instance is the script global "gApp": scripts
// reach the application object (gApp) and the version record (gVersionInfo) through it.
// The packages enter gTypePackageAppInterface into their scripts' symbol tables.
#pragma once

#include "Framework/PEvent.h"
#include "parser/PBinding.h"
#include "parser/PVariable.h"

class PackageAppInterface;

// Listed in the event manager from "screenCap" to the next update event, then leaves.
class PackageAppInterfaceWrapper final : public PEventHandler {
public:
    explicit PackageAppInterfaceWrapper(PackageAppInterface& owner) : owner_(owner) {}
    bool handleEvent(const PEvent& event) override;

private:
    PackageAppInterface& owner_;
};

class PackageAppInterface : public PVariable {
public:
    enum Method : int32_t {
        kReboot = PMethodIndex::kBindingBase,
        kScreenCap,
        kGetPlatform,
        kGetConfiguration,
        kGetRegion,
        kGetLanguage,
        kMemUsed,
        kDebugSetting,
        kSetDebugSetting,
        kSetDebugSettingString,
        kWriteDebugSettings,
        kSetDebugMessage,
        kGetVersion,
        kIsLocalizeIdentifier,
        kLocalizeString,
        kDumpResources,
        kSetBrightness,
        kGetBrightness,
        kPauseGame,
        kIsGamePaused,
        kGetPackageAppMode,
        kHasNextPackage,
        kEnableHomeMenu,
        kMethodEnd
    };
    static constexpr int kVersionSize = 500;

    PackageAppInterface();
    // Takes the capture handler out of the event manager while it is listed.
    ~PackageAppInterface() override;

    ParserType* getScriptType() const override;
    // The binding holds no value: its handler and state stay its own.
    void copyFrom(const PVariable&) override {}
    void callMethod(int index, PVMContext& context) override;

    bool isArmed() const { return armed_; }
    const PackageAppInterfaceWrapper& captureHandler() const { return captureHandler_; }

private:
    friend class PackageAppInterfaceWrapper;

    void screenCap();
    void disarm();

    PackageAppInterfaceWrapper captureHandler_;
    bool armed_ = false;
};

class TypePackageAppInterface final : public TypePBinding<PackageAppInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypePackageAppInterface gTypePackageAppInterface;
