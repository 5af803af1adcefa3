// The tests call chrome.runtime.sendNativeMessage from here themselves.
self.addEventListener('install', () => self.skipWaiting());
