// SPDX-License-Identifier: Apache-2.0
// Gathers what the support desk asks for when a customer calls: system, browser engine, screen,
// language, time zone and clock. Everything is read locally; nothing is sent anywhere.
'use strict';

(function () {
  const ua = navigator.userAgent || '';

  // The page is written in Traditional Chinese, the tool's own language; the tool in English asks
  // for it with "?lang=en". The English of the texts marked data-text (data-label: aria-label) in
  // the page is here; the texts the script writes have both languages below.
  const english = new URLSearchParams(window.location.search).get('lang') === 'en';

  // What the tool knows and the page cannot: its window system (the user agent names X11 on
  // Wayland too) and whether its window is dark. Absent in a browser.
  const desktop = window.orvDesktop || {};
  if (desktop.colorScheme === 'dark' || desktop.colorScheme === 'light') {
    document.documentElement.dataset.colorScheme = desktop.colorScheme;
  }

  const pageEnglish = {
    title: 'System check',
    lead: 'This page shows how your computer is set up. When you contact customer service, ' +
      'press "Copy results" and paste the results into your message, so that the staff can help ' +
      'you solve the problem. This page does not connect to the internet and sends no data.',
    results: 'System check results',
    os: 'Operating system',
    engine: 'Browser engine',
    session: 'Window system',
    ua: 'User agent',
    screen: 'Screen resolution',
    ratio: 'Pixel ratio',
    viewport: 'Visible window area',
    depth: 'Color depth',
    lang: 'Languages',
    tz: 'Time zone',
    local: 'Local time',
    utc: 'Coordinated Universal Time (UTC)',
    offset: 'Offset from UTC',
    cookies: 'Cookies',
    storage: 'Local storage',
    copy: 'Copy results',
    notes: 'Notes',
    clockNote: 'A certificate\'s validity is checked against your computer\'s clock. If "Local ' +
      'time" is more than a few minutes off the actual time, please correct the computer\'s ' +
      'time and time zone first.',
    featuresNote: 'If "Cookies" or "JavaScript" shows "Disabled", some features of web pages ' +
      'will not work.',
    checkedAt: 'Checked at: ',
  };

  const words = english ? {
    paren: (text) => ' (' + text + ')',
    comma: ', ',
    enumeration: ', ',
    rowSeparator: ': ',
    windows10: '10 or 11',
    unrecognized: 'Not recognized',
    unknownPlatform: 'unknown platform',
    embeddedIn: 'embedded in ',
    weekdays: ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'],
    enabled: 'Enabled',
    disabled: 'Disabled',
    empty: '(empty)',
    points: (width, height) => width + ' × ' + height + ' points',
    usableArea: 'usable area ',
    highResolution: (width, height) => 'high-resolution screen, ' + width + ' × ' + height +
      ' actual pixels',
    bits: (count) => count + '-bit',
    unknown: 'unknown',
    noZoneName: 'Time zone name not available',
    available: 'Available',
    unavailable: 'Not available',
    copied: 'Copied. You can paste the results into an email or a chat with customer service.',
    notCopied: 'Could not copy the results. Please select the table above and copy it yourself.',
  } : {
    paren: (text) => '（' + text + '）',
    comma: '，',
    enumeration: '、',
    rowSeparator: '：',
    windows10: '10 或 11',
    unrecognized: '無法辨識',
    unknownPlatform: '未知平台',
    embeddedIn: '內嵌於 ',
    weekdays: ['星期日', '星期一', '星期二', '星期三', '星期四', '星期五', '星期六'],
    enabled: '已啟用',
    disabled: '未啟用',
    empty: '（空白）',
    points: (width, height) => width + ' × ' + height + ' 點',
    usableArea: '可用範圍 ',
    highResolution: (width, height) => '高解析度螢幕，實際像素 ' + width + ' × ' + height,
    bits: (count) => count + ' 位元',
    unknown: '未知',
    noZoneName: '無法取得時區名稱',
    available: '可使用',
    unavailable: '無法使用',
    copied: '已複製，可貼到電子郵件或客服對話中。',
    notCopied: '無法自動複製，請手動選取上表內容。',
  };

  function translatePage() {
    if (!english) return;
    document.documentElement.lang = 'en';
    document.querySelectorAll('[data-text]').forEach((element) => {
      const text = pageEnglish[element.dataset.text];
      if (text !== undefined) element.textContent = text;
    });
    document.querySelectorAll('[data-label]').forEach((element) => {
      const text = pageEnglish[element.dataset.label];
      if (text !== undefined) element.setAttribute('aria-label', text);
    });
  }

  function set(id, text, cls) {
    const cell = document.getElementById(id);
    if (!cell) return;
    cell.textContent = text;
    if (cls) cell.className = cls;
  }

  function pad(n, width) {
    return String(n).padStart(width || 2, '0');
  }

  // Operating system from the user-agent text; refined below when the browser offers more.
  function osFromUserAgent() {
    let m;
    if ((m = ua.match(/Windows NT (\d+\.\d+)/))) {
      const names = { '10.0': words.windows10, '6.3': '8.1', '6.2': '8', '6.1': '7' };
      return 'Windows ' + (names[m[1]] || 'NT ' + m[1]);
    }
    if ((m = ua.match(/(?:iPhone|CPU) OS (\d+(?:_\d+)*)/))) return 'iOS ' + m[1].replace(/_/g, '.');
    if ((m = ua.match(/Mac OS X (\d+(?:[._]\d+)*)/))) return 'macOS ' + m[1].replace(/_/g, '.');
    if ((m = ua.match(/Android (\d+(?:\.\d+)*)/))) return 'Android ' + m[1];
    if (/CrOS/.test(ua)) return 'ChromeOS';
    if ((m = ua.match(/\(X11; ([^;)]+)(?:; ([^;)]+))?/))) {
      return [m[1], m[2]].filter(Boolean).join(' ');
    }
    if (/Linux/.test(ua)) return 'Linux';
    return words.unrecognized + words.paren(navigator.platform || words.unknownPlatform);
  }

  // Engine name and version, with the browser or embedding toolkit that carries it.
  function engineFromUserAgent() {
    let m;
    const parts = [];
    if ((m = ua.match(/Chrome\/([\d.]+)/))) parts.push('Blink' + words.paren('Chromium ' + m[1]));
    else if ((m = ua.match(/Firefox\/([\d.]+)/))) parts.push('Gecko' + words.paren('Firefox ' + m[1]));
    else if ((m = ua.match(/AppleWebKit\/([\d.]+)/))) {
      const v = ua.match(/Version\/([\d.]+)/);
      parts.push('WebKit ' + m[1] + (v ? words.paren('Safari ' + v[1]) : ''));
    }
    if ((m = ua.match(/QtWebEngine\/([\d.]+)/))) parts.push(words.embeddedIn + 'Qt WebEngine ' + m[1]);
    if ((m = ua.match(/Edg\/([\d.]+)/))) parts.push('Edge ' + m[1]);
    return parts.length ? parts.join(words.comma) : words.unrecognized;
  }

  function offsetText(date) {
    const minutes = -date.getTimezoneOffset();
    const sign = minutes >= 0 ? '+' : '-';
    const abs = Math.abs(minutes);
    return 'UTC' + sign + pad(Math.floor(abs / 60)) + ':' + pad(abs % 60);
  }

  function localText(d) {
    return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' +
      pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds()) +
      words.paren(words.weekdays[d.getDay()]);
  }

  function utcText(d) {
    return d.getUTCFullYear() + '-' + pad(d.getUTCMonth() + 1) + '-' + pad(d.getUTCDate()) + ' ' +
      pad(d.getUTCHours()) + ':' + pad(d.getUTCMinutes()) + ':' + pad(d.getUTCSeconds());
  }

  function updateClock() {
    const now = new Date();
    set('local', localText(now));
    set('utc', utcText(now));
    set('offset', offsetText(now));
  }

  function storageWorks() {
    try {
      const key = '__envdetect__';
      window.localStorage.setItem(key, '1');
      window.localStorage.removeItem(key);
      return true;
    } catch (e) {
      return false;
    }
  }

  function fillStatic() {
    set('js', words.enabled, 'ok');
    set('os', osFromUserAgent());
    set('session', desktop.session || words.unknown);
    set('engine', engineFromUserAgent());
    set('ua', ua || words.empty);
    const ratio = window.devicePixelRatio || 1;
    set('screen', words.points(screen.width, screen.height) +
      words.paren(words.usableArea + screen.availWidth + ' × ' + screen.availHeight));
    set('ratio', String(Math.round(ratio * 100) / 100) +
      (ratio > 1 ? words.paren(words.highResolution(Math.round(screen.width * ratio),
        Math.round(screen.height * ratio))) : ''));
    set('depth', words.bits(screen.colorDepth));
    const langs = navigator.languages && navigator.languages.length
      ? navigator.languages.join(words.enumeration) : (navigator.language || words.unknown);
    set('lang', langs);
    let zone = '';
    try {
      zone = Intl.DateTimeFormat().resolvedOptions().timeZone || '';
    } catch (e) {
      zone = '';
    }
    set('tz', (zone || words.noZoneName) + words.paren(offsetText(new Date())));
    set('cookies', navigator.cookieEnabled ? words.enabled : words.disabled,
      navigator.cookieEnabled ? 'ok' : 'bad');
    set('storage', storageWorks() ? words.available : words.unavailable,
      storageWorks() ? 'ok' : 'bad');
    document.getElementById('stamp').textContent = localText(new Date());
  }

  function updateViewport() {
    set('viewport', words.points(window.innerWidth, window.innerHeight));
  }

  // Newer engines tell the exact system version on request; older ones keep the guess above.
  function refineOs() {
    const data = navigator.userAgentData;
    if (!data || typeof data.getHighEntropyValues !== 'function') return;
    data.getHighEntropyValues(['platform', 'platformVersion', 'architecture', 'bitness'])
      .then((v) => {
        if (!v.platform) return;
        let name = v.platform;
        let version = v.platformVersion || '';
        if (name === 'Windows' && version) {
          version = parseInt(version, 10) >= 13 ? '11' : '10';
        }
        const arch = [v.architecture, v.bitness ? words.bits(v.bitness) : ''].filter(Boolean)
          .join(' ');
        set('os', [name, version].filter(Boolean).join(' ') + (arch ? words.paren(arch) : ''));
      })
      .catch(() => {});
  }

  function reportText() {
    updateClock();
    const rows = document.querySelectorAll('#report tr');
    return Array.from(rows, (row) => row.cells[0].textContent + words.rowSeparator + row.cells[1].textContent)
      .join('\n');
  }

  function showCopied(ok) {
    document.getElementById('copy-status').textContent =
      ok ? words.copied : words.notCopied;
  }

  function copyReport() {
    const text = reportText();
    const fallback = () => {
      const area = document.getElementById('plain');
      area.value = text;
      area.select();
      let ok = false;
      try {
        ok = document.execCommand('copy');
      } catch (e) {
        ok = false;
      }
      showCopied(ok);
    };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).then(() => showCopied(true), fallback);
    } else {
      fallback();
    }
  }

  translatePage();
  fillStatic();
  updateViewport();
  updateClock();
  refineOs();
  window.addEventListener('resize', updateViewport);
  window.setInterval(updateClock, 1000);
  const button = document.getElementById('copy');
  button.disabled = false;
  button.addEventListener('click', copyReport);
})();
