// COM owners: interface pointers, automation strings, task-allocator memory
// and the apartment itself, each released exactly when it is owed.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <utility>

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes over a reference the caller already owns.
    static ComPtr Attach(T* p) noexcept
    {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    ComPtr(const ComPtr& o) noexcept : p_(o.p_)
    {
        if (p_)
            p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // For out-parameters: releases what is held first.
    T** put() noexcept
    {
        reset();
        return &p_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

    // Hands the reference to the caller.
    T* detach() noexcept { return std::exchange(p_, nullptr); }

    void reset() noexcept
    {
        if (T* old = std::exchange(p_, nullptr))
            old->Release();
    }

    template <class U>
    HRESULT As(ComPtr<U>& out) const noexcept
    {
        return p_ ? p_->QueryInterface(__uuidof(U), out.put_void()) : E_POINTER;
    }

private:
    T* p_ = nullptr;
};

// An automation string (BSTR), freed with SysFreeString.
class Bstr {
public:
    Bstr() noexcept = default;
    explicit Bstr(const wchar_t* text) : b_(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
    Bstr& operator=(Bstr&& o) noexcept
    {
        if (this != &o) {
            SysFreeString(b_);
            b_ = std::exchange(o.b_, nullptr);
        }
        return *this;
    }

    BSTR get() const noexcept { return b_; }
    BSTR* put() noexcept
    {
        SysFreeString(b_);
        b_ = nullptr;
        return &b_;
    }
    explicit operator bool() const noexcept { return b_ != nullptr; }

private:
    BSTR b_ = nullptr;
};

// Memory from the COM task allocator (CoTaskMemAlloc), e.g. item-id lists.
template <class T>
class CoTaskMem {
public:
    CoTaskMem() noexcept = default;
    ~CoTaskMem() { CoTaskMemFree(p_); }
    CoTaskMem(const CoTaskMem&) = delete;
    CoTaskMem& operator=(const CoTaskMem&) = delete;
    T* get() const noexcept { return p_; }
    T** put() noexcept
    {
        CoTaskMemFree(p_);
        p_ = nullptr;
        return &p_;
    }
    T* release() noexcept { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// Initializes COM on this thread for one operation and uninitializes it on
// every way out, but only when the initialization succeeded: S_OK and
// S_FALSE both count a reference that must be paired; RPC_E_CHANGED_MODE
// means the thread already runs COM in another apartment, which is usable
// as it is and owes no CoUninitialize.
class ComScope {
public:
    // CoInitialize (single-threaded apartment).
    ComScope() noexcept : hr_(CoInitialize(nullptr)) {}
    // CoInitializeEx with the given flags.
    explicit ComScope(DWORD flags) noexcept : hr_(CoInitializeEx(nullptr, flags)) {}
    // An initialization made through other functions (tests count or fail
    // them): its result, and the call that undoes it.
    ComScope(HRESULT initialized, decltype(&::CoUninitialize) uninitialize) noexcept
        : hr_(initialized), uninitialize_(uninitialize)
    {
    }
    ~ComScope()
    {
        if (SUCCEEDED(hr_))
            uninitialize_();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

    HRESULT result() const noexcept { return hr_; }
    bool usable() const noexcept { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT hr_;
    decltype(&::CoUninitialize) uninitialize_ = ::CoUninitialize;
};
