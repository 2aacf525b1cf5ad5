// A package is one mode of the application (the front-end shell, a world). Packages are
// static objects that list themselves at construction; the application runs one of them
// at a time and switches between them at a frame boundary (PackageApp).
#pragma once

class PSymbolTable;

class Package {
public:
    // Inserts the package at the head of the global list, so the list holds the packages
    // newest-constructed first.
    Package();

    // Called once for every listed package by the application's init, before the sound
    // device starts.
    virtual void registerPackage() {}
    // Called once for every listed package at the end of the application's init.
    virtual void initPackage() {}
    // Called by the application's shutdown.
    virtual void shutdownPackage() {}
    // The package becomes current.
    virtual void enter() {}
    // The package stops being current.
    virtual void exit() {}
    // Once per rendered frame while current; the result says whether to present.
    virtual bool render() { return true; }
    // Once per update while current.
    virtual void update(float dt) { step(dt); }
    // Reached only through the default update.
    virtual void step(float dt) {}
    // From the application's pause toggle.
    virtual void onPause(bool paused) {}
    // From the application's setLanguage.
    virtual void onLanguageChanged(int language) {}
    // When a device-reset event reaches the application.
    virtual void onDeviceReset() {}
    // Reserved; nothing in the framework asks it.
    virtual int reservedQuery() { return 0; }
    // Called by the package's script owners with their symbol table.
    virtual void registerScriptTypes(PSymbolTable& table) {}

    // The global list.
    static Package* first();
    Package* next() const { return next_; }

protected:
    // Packages live for the whole process; one that ends anyway (in tests) leaves the list.
    ~Package();

private:
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    int reserved_ = 0;
    Package* next_;
};
