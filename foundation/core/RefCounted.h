// Objects shared by several holders (documents, streams, link values, style
// parts) carry their own count and delete themselves when the last RefPtr
// lets go. A new object starts at 0; the first RefPtr takes it to 1.
// Counts are not atomic: these objects live on one thread.
#pragma once

#include <cstdint>
#include <utility>

namespace foundation {

class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) : refCount(0) {}
    RefCounted& operator=(const RefCounted&) { return *this; }
    virtual ~RefCounted() = default;

    void addReference() { ++refCount; }
    // Drops one reference and deletes the object at 0.
    void releaseReference()
    {
        if (--refCount <= 0)
            delete this;
    }
    int32_t referenceCount() const { return refCount; }

private:
    int32_t refCount = 0;
};

template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* object) { assign(object); }
    RefPtr(const RefPtr& other) { assign(other.object_); }
    RefPtr(RefPtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    template <class U>
    RefPtr(const RefPtr<U>& other) { assign(other.get()); }
    ~RefPtr() { assign(nullptr); }

    RefPtr& operator=(const RefPtr& other)
    {
        assign(other.object_);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = object_;
            object_ = other.object_;
            other.object_ = nullptr;
            if (old)
                old->releaseReference();
        }
        return *this;
    }
    RefPtr& operator=(T* object)
    {
        assign(object);
        return *this;
    }

    // The same object does nothing; otherwise the new one gains a reference
    // before the old one loses its own, so assigning an object that only the
    // old one keeps alive is safe.
    void assign(T* object)
    {
        if (object == object_)
            return;
        if (object)
            object->addReference();
        T* old = object_;
        object_ = object;
        if (old)
            old->releaseReference();
    }
    void assign(const RefPtr& other) { assign(other.object_); }
    void reset() { assign(nullptr); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

} // namespace foundation
